// The id of a task group as a task stores it, and the lookups that turn it into what the user sees.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murvel {

/// A group id ("work", "g7k2m"). Any text is accepted; whether the group exists is decided by the
/// group registry (TaskGroups) and the operations that need it. In the task file it is a bare
/// JSON string.
struct TaskList {
  std::string rawValue;

  TaskList() = default;
  explicit TaskList(std::string raw) : rawValue(std::move(raw)) {}

  const std::string& id() const { return rawValue; }

  static const TaskList work;
  static const TaskList personal;
  static const TaskList varb;

  /// The title of the group with this id in the registry, or the raw value when there is none.
  std::string title() const;
  /// The symbol of the group with this id in the registry, or "folder.fill" when there is none.
  std::string symbol() const;

  /// One TaskList per group of the registry, in display order.
  static std::vector<TaskList> allCases();

  /// Turns what a user typed (an id, a title, "работа", "home", a title prefix) into the id of an
  /// existing group; nothing when no group fits. TaskList::parse(" Работа ") -> "work".
  static std::optional<TaskList> parse(std::string_view text);

  bool operator==(const TaskList&) const = default;
};

inline const TaskList TaskList::work{"work"};
inline const TaskList TaskList::personal{"personal"};
inline const TaskList TaskList::varb{"varb"};

/// The hash of rawValue, as equality is its equality (see RecordHash).
inline std::size_t hashValue(const TaskList& list) { return std::hash<std::string>{}(list.rawValue); }

}  // namespace murvel
