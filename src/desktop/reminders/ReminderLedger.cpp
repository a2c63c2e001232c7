/*
 * Keeps two records by reminder key, the fired keys and the snoozed ones with their end times, and
 * stores them as JSON. Marking a key as fired ends its snooze, and snoozing it takes it out of the
 * fired keys, so a reminder moves between the two. The fired keys stay sorted and unique through
 * every change, because lookups search them by halves. Entries whose task or deadline is gone are
 * dropped by comparing the parts of the key with the current tasks.
 */
#include "desktop/reminders/ReminderLedger.h"

#include "core/store/Files.h"
#include "core/store/Paths.h"
#include "desktop/reminders/TaskRefs.h"

#include <boost/json.hpp>

#include <algorithm>
#include <system_error>
#include <unordered_map>

namespace murvel::desktop {

namespace {

// The deadline part of a key ("id|2026-12-18T12:00:00Z|due").
std::string deadlineOfKey(const std::string& key) {
  // In "id|2026-12-18T12:00:00Z|due" the separators are at 2 and 23, so 20 characters from 3 are
  // taken. A key with fewer than two separators gives an empty text, which forgetGone never
  // matches to a task.
  const auto first = key.find('|');
  const auto last = key.rfind('|');
  if (first == std::string::npos || last == first) return {};
  return key.substr(first + 1, last - first - 1);
}

}  // namespace

std::filesystem::path ReminderLedger::defaultPath() { return paths::userStateDirectory() / "murvel" / "reminders.json"; }

ReminderLedger ReminderLedger::load(const std::filesystem::path& path) {
  ReminderLedger ledger;
  const std::optional<std::string> text = readFileIfExists(path);
  if (!text) return ledger;
  boost::system::error_code error;
  // With an error code the parser reports malformed text instead of throwing, and the ledger
  // starts empty.
  const boost::json::value document = boost::json::parse(*text, error);
  if (error || !document.is_object()) return ledger;
  const boost::json::object& root = document.get_object();
  if (const auto* fired = root.if_contains("fired"); fired != nullptr && fired->is_array()) {
    std::vector<std::string> keys;
    for (const auto& key : fired->get_array())
      if (key.is_string()) keys.emplace_back(key.get_string());
    // Goes through markFired so that keys in any order or repeated in the file end up sorted and
    // unique. It must come before the snoozes are read, since it erases the snoozes of its keys.
    ledger.markFired(keys);
  }
  if (const auto* snoozed = root.if_contains("snoozed"); snoozed != nullptr && snoozed->is_object()) {
    for (const auto& [key, until] : snoozed->get_object()) {
      if (!until.is_string()) continue;
      // A time that does not parse loses only its own entry.
      if (const auto moment = parseIso8601(until.get_string())) ledger.snoozed_[std::string(key)] = *moment;
    }
  }
  return ledger;
}

void ReminderLedger::save(const std::filesystem::path& path) const {
  boost::json::object root;
  root["version"] = 1;
  boost::json::array fired;
  for (const auto& key : fired_) fired.emplace_back(key);
  root["fired"] = std::move(fired);
  boost::json::object snoozed;
  for (const auto& [key, until] : snoozed_) snoozed[key] = formatIso8601(until);
  root["snoozed"] = std::move(snoozed);
  std::error_code ignored;
  // True only when the folder was newly made, so the permissions of an existing one are left
  // alone.
  if (std::filesystem::create_directories(path.parent_path(), ignored)) {
    std::filesystem::permissions(path.parent_path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ignored);
  }
  writeFileAtomically(path, boost::json::serialize(root), 0600);
}

bool ReminderLedger::fired(const std::string& key) const {
  return std::binary_search(fired_.begin(), fired_.end(), key);
}

void ReminderLedger::markFired(const std::string& key) {
  // The lower bound is both the place where the key would be and the place to insert it, which
  // keeps the order without a new sort.
  const auto at = std::lower_bound(fired_.begin(), fired_.end(), key);
  if (at == fired_.end() || *at != key) fired_.insert(at, key);
  // nextStep looks at the snooze before the fired keys, so a snooze left here would show the
  // reminder again at every check once its time has passed.
  snoozed_.erase(key);
}

void ReminderLedger::markFired(const std::vector<std::string>& keys) {
  if (keys.empty()) return;
  fired_.insert(fired_.end(), keys.begin(), keys.end());
  // One sort after appending everything, instead of shifting the vector for each key.
  std::sort(fired_.begin(), fired_.end());
  fired_.erase(std::unique(fired_.begin(), fired_.end()), fired_.end());
  fired_.shrink_to_fit();
  for (const std::string& key : keys) snoozed_.erase(key);
}

void ReminderLedger::snooze(const std::string& key, Instant until) {
  const auto at = std::lower_bound(fired_.begin(), fired_.end(), key);
  if (at != fired_.end() && *at == key) fired_.erase(at);
  snoozed_[key] = until;
}

std::optional<Instant> ReminderLedger::snoozedUntil(const std::string& key) const {
  const auto found = snoozed_.find(key);
  if (found == snoozed_.end()) return std::nullopt;
  return found->second;
}

void ReminderLedger::forgetGone(const std::vector<TaskItem>& tasks) { forgetGone(pointersTo(tasks)); }

void ReminderLedger::forgetGone(const std::vector<const TaskItem*>& tasks) {
  if (fired_.empty() && snoozed_.empty()) return;
  std::unordered_map<std::string, std::string> deadlines;
  // Written with the same formatter as Reminder::key(), so that the deadlines can be compared as
  // text. A task without a deadline gets an empty text, and its keys count as gone.
  for (const TaskItem* task : tasks) deadlines[task->id] = task->deadline ? formatIso8601(*task->deadline) : "";
  const auto gone = [&](const std::string& key) {
    const auto found = deadlines.find(taskIdOfKey(key));
    return found == deadlines.end() || found->second.empty() || found->second != deadlineOfKey(key);
  };
  std::erase_if(fired_, gone);
  std::erase_if(snoozed_, [&](const auto& entry) { return gone(entry.first); });
}

}  // namespace murvel::desktop
