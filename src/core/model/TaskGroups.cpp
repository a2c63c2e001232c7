/*
 * Keeps one mutex-guarded list of groups for the whole process, seeded with two built-in ones.
 * current() and setCurrent() are the only functions that take the lock, and group() searches the
 * copy it gets from current(). legacy() works apart from that list: it builds its result from the
 * defaults and the tasks' ids, so the result takes effect only once it is passed to setCurrent().
 */
#include "core/model/TaskGroups.h"

#include "core/text/Unicode.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

namespace murvel {

namespace {

struct Registry {
  std::mutex lock;
  std::vector<TaskGroup> groups = TaskGroups::defaults();
};

Registry& registry() {
  // Built on the first call, which C++ makes safe across threads. Its initialiser calls
  // defaults(), so that static is complete before this one and outlives it.
  static Registry instance;
  return instance;
}

}  // namespace

const std::vector<TaskGroup>& TaskGroups::defaults() {
  static const std::vector<TaskGroup> groups{
      {"work", "Работа", "briefcase.fill"},
      {"personal", "Личное", "heart.fill"},
  };
  return groups;
}

const std::vector<std::string>& TaskGroups::symbols() {
  static const std::vector<std::string> names{
      "folder.fill",        "person.fill", "briefcase.fill", "heart.fill",      "house.fill",
      "cart.fill",          "star.fill",   "bolt.fill",      "book.fill",       "wrench.and.screwdriver.fill",
      "graduationcap.fill", "airplane",    "dumbbell.fill",  "paintbrush.fill", "leaf.fill",
      "building.2.fill",
  };
  return names;
}

std::vector<TaskGroup> TaskGroups::current() {
  Registry& r = registry();
  const std::lock_guard guard(r.lock);
  return r.groups;
}

void TaskGroups::setCurrent(std::vector<TaskGroup> groups) {
  // Done before locking, so copying the defaults does not lengthen the time other threads wait.
  if (groups.empty()) groups = defaults();
  Registry& r = registry();
  const std::lock_guard guard(r.lock);
  r.groups = std::move(groups);
}

std::optional<TaskGroup> TaskGroups::group(std::string_view id) {
  const std::vector<TaskGroup> groups = current();
  const auto it = std::find_if(groups.begin(), groups.end(), [&](const TaskGroup& g) { return g.id == id; });
  if (it == groups.end()) return std::nullopt;
  // Returned by value because `groups` is a local copy that ends with this call.
  return *it;
}

std::vector<TaskGroup> TaskGroups::legacy(const std::vector<TaskItem>& tasks) {
  std::vector<TaskGroup> result = defaults();
  const std::set<std::string> distinct = [&] {
    std::set<std::string> ids;
    for (const TaskItem& task : tasks) ids.insert(task.list.rawValue);
    return ids;
  }();
  // Added ahead of the sorted ids; the `known` check below then skips it. Tasks using "zeta",
  // "varb" and "alpha" give work, personal, varb, alpha, zeta.
  if (distinct.contains(TaskList::varb.rawValue)) result.push_back({TaskList::varb.rawValue, "Варб", "person.fill"});

  // Ascending by Unicode scalars after canonical normalisation; the raw bytes break ties so that
  // the order never depends on the set's.
  std::vector<std::pair<std::string, std::string>> keyed;  // (NFC form, id)
  keyed.reserve(distinct.size());
  for (const std::string& id : distinct) keyed.emplace_back(text::normalizeNfc(id), id);
  std::sort(keyed.begin(), keyed.end());

  for (const auto& entry : keyed) {
    const std::string& id = entry.second;
    // Compares raw ids, not the NFC forms, so two spellings that normalise alike stay separate
    // groups.
    const bool known = std::any_of(result.begin(), result.end(), [&](const TaskGroup& g) { return g.id == id; });
    if (!known) result.push_back({id, id, "folder.fill"});
  }
  return result;
}

}  // namespace murvel
