/*
 * Resolves a stored group id to its title and symbol, and typed text to a group id, through the
 * registry in TaskGroups. Each function works on copies, so a concurrent setCurrent() cannot
 * disturb a lookup. parse() tries exact matches, then fixed aliases, then title prefixes, and the
 * first hit wins.
 */
#include "core/model/TaskList.h"

#include "core/model/TaskGroups.h"
#include "core/text/Unicode.h"

#include <algorithm>

namespace murvel {

std::string TaskList::title() const {
  const std::optional<TaskGroup> group = TaskGroups::group(rawValue);
  return group ? group->title : rawValue;
}

std::string TaskList::symbol() const {
  const std::optional<TaskGroup> group = TaskGroups::group(rawValue);
  return group ? group->symbol : "folder.fill";
}

std::vector<TaskList> TaskList::allCases() {
  std::vector<TaskList> lists;
  // Moving the id out is harmless: the loop owns the copy that current() returned.
  for (TaskGroup& group : TaskGroups::current()) lists.emplace_back(std::move(group.id));
  return lists;
}

std::optional<TaskList> TaskList::parse(std::string_view text) {
  const std::string q = text::lowercase(text::trimWithNewlines(text));
  if (q.empty()) return std::nullopt;
  const std::vector<TaskGroup> groups = TaskGroups::current();
  if (groups.empty()) return std::nullopt;

  // All groups are checked for an exact match first, so a group titled "Home" wins over the alias
  // "home" below.
  for (const TaskGroup& group : groups) {
    if (text::lowercase(group.id) == q || text::lowercase(group.title) == q) return TaskList(group.id);
  }
  const auto exists = [&](const TaskList& list) {
    return std::any_of(groups.begin(), groups.end(), [&](const TaskGroup& g) { return g.id == list.rawValue; });
  };
  using text::beginsWithCharacters;
  if (exists(work) && (beginsWithCharacters(q, "работ") || beginsWithCharacters(q, "рабоч") || q == "job")) return work;
  if (exists(personal) && (beginsWithCharacters(q, "личн") || q == "home" || q == "private")) return personal;

  // Counts characters, not bytes. With a group "Shopping", "shop" matches but "sho" does not;
  // "shopping list" matches through the other direction, which has no minimum length.
  const bool longEnough = text::characterCount(q) >= 4;
  for (const TaskGroup& group : groups) {
    const std::string title = text::lowercase(group.title);
    // A group without a title would otherwise be the prefix of every text.
    if (title.empty()) continue;
    if (beginsWithCharacters(q, title) || (longEnough && beginsWithCharacters(title, q))) return TaskList(group.id);
  }
  return std::nullopt;
}

}  // namespace murvel
