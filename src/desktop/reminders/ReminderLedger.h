// What the reminders remember across restarts: which were shown, and which were put off and
// until when. Kept in a file of the companion's own (in
// the XDG state folder), never in the task file that other programs share.
#pragma once

#include "core/model/TaskItem.h"
#include "core/text/Time.h"
#include "desktop/reminders/ReminderPlan.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murvel::desktop {

class ReminderLedger {
 public:
  /// $XDG_STATE_HOME/murvel/reminders.json, or ~/.local/state/murvel/reminders.json.
  static std::filesystem::path defaultPath();

  /// The ledger stored at `path`; an empty one when there is none or it cannot be read (the worst
  /// that costs is a reminder shown once more).
  static ReminderLedger load(const std::filesystem::path& path);
  /// Writes it atomically and durably, readable by its owner only.
  void save(const std::filesystem::path& path) const;

  bool fired(const std::string& key) const;
  void markFired(const std::string& key);
  /// Marks every one of `keys` at once (a first start may settle thousands).
  void markFired(const std::vector<std::string>& keys);
  /// Shown again at `until` (a snooze); counts as not yet fired until then.
  void snooze(const std::string& key, Instant until);
  std::optional<Instant> snoozedUntil(const std::string& key) const;

  /// Drops what belongs to deleted tasks and to deadlines a task no longer has, so that a new
  /// deadline is reminded of afresh. A done task keeps its entries: reopened with the same
  /// deadline, it is not reminded of twice.
  void forgetGone(const std::vector<const TaskItem*>& tasks);
  void forgetGone(const std::vector<TaskItem>& tasks);

  bool operator==(const ReminderLedger&) const = default;

 private:
  // Sorted, without repeats: a ledger of thousands of keys without a tree node for each.
  std::vector<std::string> fired_;
  std::map<std::string, Instant> snoozed_;
};

}  // namespace murvel::desktop
