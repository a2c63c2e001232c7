// The group operations of TaskRepository: add, rename and remove groups (tabs), each one group
// cycle, and the lookup of a group by id or title.
#include "core/store/MurvelError.h"
#include "core/store/TaskRepository.h"
#include "core/text/Unicode.h"

#include <algorithm>

namespace murvel {

// Groups are tried in order, each by id and then by title, so the first group that matches either
// way wins: if group 0 is titled "Work" and group 1 has the id "work", the reference "WORK" gives
// 0. A miss throws instead of returning a marker, so callers may use the result as an index
// unchecked.
std::size_t TaskRepository::groupIndex(std::string_view reference, const std::vector<TaskGroup>& groups) {
  const std::string q = text::lowercase(text::trimWithNewlines(reference));
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (text::lowercase(groups[i].id) == q || text::lowercase(groups[i].title) == q) return i;
  }
  std::string listed;
  for (const TaskGroup& group : groups) {
    if (!listed.empty()) listed += ", ";
    listed += group.title + " (" + group.id + ")";
  }
  throw MurvelError::invalid("Группа «" + std::string(reference) + "» не найдена. Есть: " + listed + ".");
}

TaskGroup TaskRepository::addGroup(std::string_view title, std::string_view symbol) {
  const std::string trimmed = text::trimWithNewlines(title);
  if (trimmed.empty()) throw MurvelError::invalid("У группы должно быть название.");
  // Titles are compared in lowercase, so "Home" is refused while "home" exists; the new group
  // still keeps the case it was given.
  const std::string lowered = text::lowercase(trimmed);
  return mutateGroups([&](std::vector<TaskGroup>& groups, const std::vector<TaskItem>&) {
    for (const TaskGroup& group : groups) {
      if (text::lowercase(group.title) == lowered) throw MurvelError::invalid("Группа «" + trimmed + "» уже есть.");
    }
    // "g" and four characters. Written as a cut and an append: GCC 12 takes `"g" + makeID()`, and
    // even `id = "g"`, for an overlapping copy in an optimised build (-Wrestrict).
    std::string id(1, 'g');
    // Cutting back to the "g" drops the characters of a rejected attempt; without it a second
    // round would append to them and the id would grow with each collision.
    do {
      id.resize(1);
      id += makeID({});
    } while (std::any_of(groups.begin(), groups.end(), [&](const TaskGroup& g) { return g.id == id; }));
    groups.push_back(TaskGroup{id, trimmed, std::string(symbol)});
    return groups.back();
  });
}

TaskGroup TaskRepository::updateGroup(std::string_view reference, std::optional<std::string> title,
                                      std::optional<std::string> symbol) {
  return mutateGroups([&](std::vector<TaskGroup>& groups, const std::vector<TaskItem>&) {
    // The lookup throws before anything is changed. An absent title or symbol keeps the old value,
    // whereas an empty symbol is stored as given.
    TaskGroup& group = groups[groupIndex(reference, groups)];
    if (title) {
      std::string trimmed = text::trimWithNewlines(*title);
      if (trimmed.empty()) throw MurvelError::invalid("Название не может быть пустым.");
      group.title = std::move(trimmed);
    }
    if (symbol) group.symbol = std::move(*symbol);
    return group;
  });
}

TaskGroup TaskRepository::deleteGroup(std::string_view reference) {
  return mutateGroups([&](std::vector<TaskGroup>& groups, const std::vector<TaskItem>& tasks) {
    const auto position = groups.begin() + static_cast<std::ptrdiff_t>(groupIndex(reference, groups));
    // Tasks refer to their group by exact id, so a group with tasks is refused here; erasing it
    // would leave them pointing at a group that is gone.
    const auto count =
        std::count_if(tasks.begin(), tasks.end(), [&](const TaskItem& t) { return t.list.rawValue == position->id; });
    if (count > 0) {
      throw MurvelError::invalid("В группе «" + position->title + "» есть задачи (" + std::to_string(count) +
                                 "). Сначала перенесите или удалите их.");
    }
    // The lookup above has already thrown for an empty list, so this stops exactly the case of one
    // remaining group.
    if (groups.size() <= 1) throw MurvelError::invalid("Последнюю группу удалить нельзя.");
    // Moved out first, because erase() destroys the element and invalidates the iterator.
    TaskGroup removed = std::move(*position);
    groups.erase(position);
    return removed;
  });
}

}  // namespace murvel
