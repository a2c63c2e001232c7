// The task file on disk: where it lives, and every read and change of it under the lock file.
//
// Nothing in memory is trusted between operations: each one opens and locks ".tasks.lock", reads
// "tasks.json" afresh and, for a change, writes the file back before the lock is released, so a
// change made by the companion application in between is never lost. What is kept is only ever
// used for the very same bytes: the last bytes read or written, with the records they decode to
// (a read that finds them again decodes nothing; one that finds the file's identity as it was
// when it last found them reads nothing, see FileIdentity) and, for bytes in the form this
// program writes, each task's place in them (a change then writes anew only the tasks it touched). Calls on one
// repository must not nest (a change passed to mutate() must not call the repository again): the
// inner lock request would wait for the outer one for ever.
#pragma once

#include "core/model/TaskFile.h"
#include "core/model/TaskFileWriter.h"
#include "core/model/TaskGroup.h"
#include "core/model/TaskItem.h"
#include "core/model/TaskList.h"
#include "core/store/Files.h"
#include "core/text/Time.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace murvel {

class FileLock;

/// What update() changes; a field left empty stays as it is.
struct TaskUpdate {
  std::optional<std::string> title{};  ///< trimmed; must not become empty
  std::optional<std::string> notes{};  ///< trimmed; may become empty
  std::optional<TaskList> list{};      ///< stored without checking that the group exists
  std::optional<bool> isDone{};
  /// Three states: empty leaves the deadline alone; holding an empty optional clears it (and
  /// `deadlineHasTime` with it); holding an instant sets it.
  std::optional<std::optional<Instant>> deadline{};
  bool deadlineHasTime = false;  ///< used only when an instant is set
};

class TaskRepository {
 public:
  /// The data directory: MURVEL_DATA_DIR when set and not empty (a leading "~" is the home
  /// directory; a relative path is taken from the working directory), else
  /// $XDG_DATA_HOME/Murvel, else ~/.local/share/Murvel (~/Library/Application Support/Murvel on
  /// macOS).
  static std::filesystem::path defaultDirectory();

  /// What load() does with the records it read: keeps them, with their bytes, for the next call
  /// that finds the same file, or hands them over and keeps nothing, for a program that holds
  /// the tasks itself (which would otherwise hold them twice).
  enum class AfterLoad { keep, handOver };

  /// Creates the directory with its parents, the directory itself readable by the owner only
  /// (0700; an existing one keeps its mode); a failure shows up at the first write. The task file
  /// and the lock file are made 0600. `clock`
  /// stamps the tasks and names the copies of unreadable files.
  explicit TaskRepository(std::filesystem::path directory, Clock clock = currentInstant,
                          AfterLoad afterLoad = AfterLoad::keep);

  const std::filesystem::path& directory() const { return directory_; }
  const std::filesystem::path& fileURL() const { return fileURL_; }
  const std::filesystem::path& lockURL() const { return lockURL_; }
  const Clock& clock() const { return clock_; }

  // Reads. Each refreshes the group registry (TaskGroups) when the file reads well.

  /// All tasks; none when the file is missing, empty or does not decode. A file that exists but
  /// cannot be read (a file in place of the directory, no permission, an I/O error) is
  /// std::system_error, so that it is never shown as a list without tasks. Never moves a file
  /// aside.
  std::vector<TaskItem> load() const;
  /// How many tasks pass `test`, read as load() reads them but without a copy of the tasks.
  ///   repo.countTasks([](const TaskItem& t) { return !t.isDone; });
  std::size_t countTasks(const std::function<bool(const TaskItem&)>& test) const;
  /// Lets `use` look at the tasks, read as load() reads them, without a copy of them: they are
  /// the records the repository keeps, valid only during the call, under the lock. `use` must not
  /// call the repository.
  ///   repo.readTasks([&](const std::vector<TaskItem>& tasks) { shown = pick(tasks); });
  void readTasks(const std::function<void(const std::vector<TaskItem>&)>& use) const;
  /// readTasks, also giving the generation of the records: equal numbers mean the very same
  /// records, so what was made from them once may be used again; the number changes whenever the
  /// records given may differ (another program's write, our own change, a read that found no file).
  void readTasks(const std::function<void(const std::vector<TaskItem>&, std::uint64_t generation)>& use) const;
  /// Re-reads the file and gives the registry's groups (the previous ones when the read failed).
  std::vector<TaskGroup> loadGroups() const;
  /// When the task file was last modified; nothing when it is missing. Takes no lock.
  std::optional<Instant> modificationDate() const;

  /// The task cycle: under the lock, reads the tasks, lets `change` modify them in place and
  /// writes the file back; gives `change`'s result. When `change` throws, nothing is written.
  /// An unreadable file is first moved aside to "tasks.corrupt-<seconds>.json" and the cycle
  /// starts from no tasks; if it cannot be moved aside the cycle stops with that error, so an
  /// unreadable file is never replaced without a copy. Write errors are std::system_error.
  ///   repo.mutate([](std::vector<TaskItem>& tasks) { return tasks.size(); });
  template <typename Change>
  std::invoke_result_t<Change&, std::vector<TaskItem>&> mutate(Change&& change) {
    using Result = std::invoke_result_t<Change&, std::vector<TaskItem>&>;
    if constexpr (std::is_void_v<Result>) {
      runTaskCycle(
          [&](std::vector<TaskItem>& tasks) {
            std::invoke(change, tasks);
            return std::optional<UnchangedEnds>();
          },
          false);
    } else {
      std::optional<Result> result;
      runTaskCycle(
          [&](std::vector<TaskItem>& tasks) {
            result.emplace(std::invoke(change, tasks));
            return std::optional<UnchangedEnds>();
          },
          false);
      return std::move(*result);
    }
  }

  // Task operations, each one task cycle. Failures of their own are MurvelError.

  /// Appends a new task with a fresh id. The title must not be blank and the list must name a
  /// group of the file.
  TaskItem add(std::string_view title, std::string_view notes, const TaskList& list, std::optional<Instant> deadline,
               bool deadlineHasTime);
  /// Changes the task `reference` names (see resolve) and gives it as stored.
  TaskItem update(std::string_view reference, const TaskUpdate& changes);
  /// Removes the task `reference` names and gives it.
  TaskItem deleteTask(std::string_view reference);

  /// The position of the one task a reference means: an id ("k3mf", "[k3mf]", "#K3MF"), a whole
  /// title, or a piece of a title (where one open task among several matches wins). Touches no
  /// file.
  static std::size_t resolve(std::string_view reference, const std::vector<TaskItem>& tasks);

  /// The characters of generated ids: Latin lowercase without "i", "l", "o", then 2 to 9.
  static constexpr std::string_view idAlphabet = "abcdefghjkmnpqrstuvwxyz23456789";
  /// Four characters drawn uniformly from idAlphabet by the system's secure random source, drawn
  /// again while the result is in `existing`.
  static std::string makeID(const std::unordered_set<std::string>& existing);

  // Group operations, each one group cycle; the registry holds the new groups afterwards.

  /// Appends a group with the id "g" + four characters; the title must be new (ignoring case).
  TaskGroup addGroup(std::string_view title, std::string_view symbol);
  /// Renames the group and/or changes its symbol; its id stays.
  TaskGroup updateGroup(std::string_view reference, std::optional<std::string> title,
                        std::optional<std::string> symbol);
  /// Removes an empty group, never the last one.
  TaskGroup deleteGroup(std::string_view reference);

 private:
  // A change of the tasks; it gives the tasks it left alone when it knows them.
  using TaskChange = std::function<std::optional<UnchangedEnds>(std::vector<TaskItem>&)>;
  using GroupChange = std::function<void(std::vector<TaskGroup>&, const std::vector<TaskItem>&)>;

  /// The group cycle: like mutate(), but `change` edits the groups and only sees the tasks.
  /// Every group operation gives a group, so the result is never void here.
  template <typename Change>
  std::invoke_result_t<Change&, std::vector<TaskGroup>&, const std::vector<TaskItem>&> mutateGroups(Change&& change) {
    std::optional<std::invoke_result_t<Change&, std::vector<TaskGroup>&, const std::vector<TaskItem>&>> result;
    runGroupCycle([&](std::vector<TaskGroup>& groups, const std::vector<TaskItem>& tasks) {
      result.emplace(std::invoke(change, groups, tasks));
    });
    return std::move(*result);
  }

  /// The task cycle of the operations: like mutate(), but `change` also sets which tasks it left
  /// alone (`same`), so that they need not be compared; it then works on the records held,
  /// without a copy of them.
  ///   changeTasks([&](std::vector<TaskItem>& tasks, UnchangedEnds& same) {
  ///     same = {tasks.size(), 0};
  ///     tasks.push_back(task);
  ///     return task;
  ///   });
  template <typename Change>
  std::invoke_result_t<Change&, std::vector<TaskItem>&, UnchangedEnds&> changeTasks(Change&& change) {
    std::optional<std::invoke_result_t<Change&, std::vector<TaskItem>&, UnchangedEnds&>> result;
    runTaskCycle(
        [&](std::vector<TaskItem>& tasks) {
          UnchangedEnds same;
          result.emplace(std::invoke(change, tasks, same));
          return std::optional(same);
        },
        true);
    return std::move(*result);
  }

  /// `knowsEnds`: whether `change` gives the tasks it left alone.
  void runTaskCycle(const TaskChange& change, bool knowsEnds);
  void runGroupCycle(const GroupChange& change);

  /// Brings held_ up to date with the file as it is now and refreshes the registry; for use
  /// inside the lock, with heldMutex_ locked. held_ is then empty when the file is missing or
  /// empty. Read errors are std::system_error, decoding errors json::DecodeError.
  void syncUnlocked() const;
  /// The file as it is now, as syncUnlocked() left it (no tasks when it is missing or empty), or
  /// after a read or decoding failure: the file moved aside and no tasks. A copy of the records
  /// held, or with `take` the records themselves, moved out (held_ keeps only the bytes); room
  /// is made for one task more.
  TaskFile readOrRecoverUnlocked(bool take) const;
  /// Moves an unreadable task file to "tasks.corrupt-<seconds>.json" without replacing anything.
  void moveAside() const;
  /// Writes the file back, keeping its permission bits (0600 for a new one); clears what killed
  /// writers left behind when `lock` is held. For use with heldMutex_ locked, after
  /// syncUnlocked(): with `same` known, those tasks' text is kept from the bytes held.
  void write(TaskFile file, std::optional<UnchangedEnds> same, const FileLock& lock) const;

  static std::size_t groupIndex(std::string_view reference, const std::vector<TaskGroup>& groups);

  std::filesystem::path directory_;
  std::filesystem::path fileURL_;
  std::filesystem::path lockURL_;
  Clock clock_;
  AfterLoad afterLoad_;

  // The last bytes of the file read or written, with what they decode to and, when they are in
  // the form this program writes, each task's place in them. Used only when the file holds the
  // very same bytes.
  struct Held {
    EncodedTaskFile encoded;  // encoded.tasks is empty unless `placesKnown`
    TaskFile file;            // with groups, rebuilt when the file has none
    bool placesKnown = false;
    std::optional<FileIdentity> identity;  // of the file that held these bytes, when it can be trusted
    // A number no other records held by any repository had; records are never changed while held.
    std::uint64_t generation = nextGeneration();
  };
  static std::uint64_t nextGeneration();
  mutable std::mutex heldMutex_;
  mutable std::optional<Held> held_;
};

}  // namespace murvel
