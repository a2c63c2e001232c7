// Lenient readers of local tool arguments: a member of another JSON type counts as absent, and
// each handler decides which absent members are errors.
#pragma once

#include "core/deadline/DeadlineParser.h"
#include "core/model/TaskList.h"
#include "core/text/Json.h"
#include "core/text/Time.h"

#include <optional>
#include <string>
#include <string_view>

namespace murvel {

/// The member as text, or a ToolError with `message` when it is missing or not text.
std::string requireString(const json::object& arguments, std::string_view key, const std::string& message);

/// The group a "list" argument names, by id or title (see TaskList::parse); nothing when the
/// member is missing, not text or empty. A text that names no group is a ToolError listing the
/// groups there are.
std::optional<TaskList> optionalList(const json::object& arguments, std::string_view key);

/// What a "deadline" argument asks for.
struct DeadlineChange {
  enum class Kind { keep, clear, set };
  Kind kind = Kind::keep;
  ParsedDeadline deadline{};  ///< only for `set`

  /// The date to store: nothing for keep and clear.
  std::optional<Instant> date() const { return kind == Kind::set ? std::optional(deadline.date) : std::nullopt; }
  /// The time flag to store: false unless a date is set.
  bool hasTime() const { return kind == Kind::set && deadline.hasTime; }
};

/// Whether a deadline text asks to clear the deadline: empty, "нет", "none", "null", "-" or
/// "без срока" (any case, outer white space ignored).
bool isClearDeadlineWord(std::string_view text);

/// The refusal of a deadline text no form fits, quoting it with examples.
std::string deadlineNotUnderstood(std::string_view text);

/// Reads "deadline": missing or not text keeps the deadline; an empty text, "нет", "none",
/// "null", "-" or "без срока" (any case, outer white space ignored) clears it; anything else must
/// be understood by DeadlineParser at `now`, or it is a ToolError quoting the text.
DeadlineChange parseDeadline(const json::object& arguments, Instant now);

}  // namespace murvel
