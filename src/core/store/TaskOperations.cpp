// The task operations of TaskRepository: add, update, delete, the resolution of a reference to
// one task, and the generation of task ids.
#include "core/model/TaskGroups.h"
#include "core/store/MurvelError.h"
#include "core/store/TaskRepository.h"
#include "core/text/Unicode.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <iterator>
#include <span>
#include <system_error>

namespace murvel {

namespace {

// Fills `buffer` from the kernel's cryptographically secure source.
void secureRandomBytes(std::span<unsigned char> buffer) {
  while (!buffer.empty()) {
    const ssize_t n = ::getrandom(buffer.data(), buffer.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "cannot read random bytes");
    }
    buffer = buffer.subspan(static_cast<std::size_t>(n));
  }
}

// One character of idAlphabet, each with the same chance: bytes from the top of the range that
// would favour the first characters (256 is not a multiple of 31) are drawn again.
char randomIdCharacter() {
  constexpr std::size_t size = TaskRepository::idAlphabet.size();
  constexpr unsigned limit = 256 - 256 % size;
  std::array<unsigned char, 16> bytes{};
  for (;;) {
    secureRandomBytes(bytes);
    for (const unsigned char b : bytes) {
      if (b < limit) return TaskRepository::idAlphabet[b % size];
    }
  }
}

std::string trimIdDecoration(std::string_view text) {
  const std::size_t begin = text.find_first_not_of("[]#");
  if (begin == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of("[]#");
  return std::string(text.substr(begin, end - begin + 1));
}

}  // namespace

std::string TaskRepository::makeID(const std::unordered_set<std::string>& existing) {
  for (;;) {
    std::string id(4, ' ');
    for (char& c : id) c = randomIdCharacter();
    if (!existing.contains(id)) return id;
  }
}

std::size_t TaskRepository::resolve(std::string_view reference, const std::vector<TaskItem>& tasks) {
  const std::string q = trimIdDecoration(text::trimWithNewlines(reference));
  if (q.empty()) throw MurvelError::invalid("Не указана задача.");

  // Folded once for all tasks: a long reference costs its length, not that times the tasks.
  const text::FoldedQuery query(q);
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    if (query.equals(tasks[i].id)) return i;
  }
  std::vector<std::size_t> sameTitle;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    if (query.equals(tasks[i].title)) sameTitle.push_back(i);
  }
  // Several tasks with this very title: the containment below finds them again, with the rest.
  if (sameTitle.size() == 1) return sameTitle.front();

  std::vector<std::size_t> hits;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    if (query.containedIn(tasks[i].title)) hits.push_back(i);
  }
  if (hits.empty()) throw MurvelError::notFound(std::string(reference));
  if (hits.size() == 1) return hits.front();
  std::vector<std::size_t> open;
  std::copy_if(hits.begin(), hits.end(), std::back_inserter(open), [&](std::size_t i) { return !tasks[i].isDone; });
  if (open.size() == 1) return open.front();

  std::vector<TaskItem> matches;
  matches.reserve(hits.size());
  for (const std::size_t i : hits) matches.push_back(tasks[i]);
  throw MurvelError::ambiguous(std::string(reference), std::move(matches));
}

TaskItem TaskRepository::add(std::string_view title, std::string_view notes, const TaskList& list,
                             std::optional<Instant> deadline, bool deadlineHasTime) {
  std::string trimmedTitle = text::trimWithNewlines(title);
  if (trimmedTitle.empty()) throw MurvelError::invalid("У задачи должно быть название.");
  return changeTasks([&](std::vector<TaskItem>& tasks, UnchangedEnds& same) {
    if (!TaskGroups::group(list.rawValue)) throw MurvelError::invalid("Группа «" + list.rawValue + "» не найдена.");
    // Drawn until it is new: a look through the ids costs less than a set of them.
    std::string id;
    do {
      id = makeID({});
    } while (std::any_of(tasks.begin(), tasks.end(), [&](const TaskItem& t) { return t.id == id; }));
    const Instant now = clock_();
    TaskItem task{
        .id = std::move(id),
        .title = trimmedTitle,
        .notes = text::trimWithNewlines(notes),
        .list = list,
        .isDone = false,
        .createdAt = now,
        .updatedAt = now,
        .completedAt = std::nullopt,
        .deadline = deadline,
        .deadlineHasTime = deadline ? std::optional(deadlineHasTime) : std::nullopt,
    };
    same = {.head = tasks.size(), .tail = 0};
    tasks.push_back(task);
    return task;
  });
}

TaskItem TaskRepository::update(std::string_view reference, const TaskUpdate& changes) {
  return changeTasks([&](std::vector<TaskItem>& tasks, UnchangedEnds& same) {
    const std::size_t position = resolve(reference, tasks);
    same = {.head = position, .tail = tasks.size() - 1 - position};
    TaskItem& task = tasks[position];
    if (changes.title) {
      std::string title = text::trimWithNewlines(*changes.title);
      if (title.empty()) throw MurvelError::invalid("Название не может быть пустым.");
      task.title = std::move(title);
    }
    if (changes.notes) task.notes = text::trimWithNewlines(*changes.notes);
    if (changes.list) task.list = *changes.list;
    if (changes.deadline) {
      task.deadline = *changes.deadline;
      task.deadlineHasTime = task.deadline ? std::optional(changes.deadlineHasTime) : std::nullopt;
    }
    const Instant now = clock_();
    if (changes.isDone && *changes.isDone != task.isDone) {
      task.isDone = *changes.isDone;
      task.completedAt = task.isDone ? std::optional(now) : std::nullopt;
    }
    task.updatedAt = now;
    return task;
  });
}

TaskItem TaskRepository::deleteTask(std::string_view reference) {
  return changeTasks([&](std::vector<TaskItem>& tasks, UnchangedEnds& same) {
    const std::size_t index = resolve(reference, tasks);
    same = {.head = index, .tail = tasks.size() - 1 - index};
    const auto position = tasks.begin() + static_cast<std::ptrdiff_t>(index);
    TaskItem removed = std::move(*position);
    tasks.erase(position);
    return removed;
  });
}

}  // namespace murvel
