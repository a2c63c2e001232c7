/*
 * Reads arguments in two steps: json::optString yields a text or nothing, then each reader decides
 * whether nothing is an error, an absent choice or "no change". Text that is present but not
 * understood is refused with a ToolError that quotes it.
 */
#include "tools/local/ArgumentReaders.h"

#include "core/model/TaskGroups.h"
#include "core/text/JsonLenient.h"
#include "core/text/Unicode.h"
#include "tools/ToolError.h"

#include <algorithm>
#include <array>

namespace murvel {

std::string requireString(const json::object& arguments, std::string_view key, const std::string& message) {
  std::optional<std::string> value = json::optString(arguments, key);
  if (!value) throw ToolError(message);
  return std::move(*value);
}

std::optional<TaskList> optionalList(const json::object& arguments, std::string_view key) {
  const std::optional<std::string> text = json::optString(arguments, key);
  if (!text || text->empty()) return std::nullopt;
  if (std::optional<TaskList> list = TaskList::parse(*text)) return list;

  // Built only on the way to the refusal, as id and title pairs: "a («A»), b («B»)".
  std::string known;
  for (const TaskGroup& group : TaskGroups::current()) {
    if (!known.empty()) known += ", ";
    known += group.id + " («" + group.title + "»)";
  }
  throw ToolError("Неизвестная группа «" + *text + "». Есть: " + known + ". Новую можно создать через add_group.");
}

bool isClearDeadlineWord(std::string_view text) {
  static constexpr std::array<std::string_view, 5> clearWords = {"нет", "none", "null", "-", "без срока"};
  const std::string word = text::lowercase(text::trim(text));
  // The trimmed word is tested for emptiness, so a text of spaces alone clears the deadline too.
  return word.empty() || std::find(clearWords.begin(), clearWords.end(), word) != clearWords.end();
}

std::string deadlineNotUnderstood(std::string_view text) {
  return "Не понял срок «" + std::string(text) + "». Примеры: «завтра», «2026-12-10 15:00», «10.12».";
}

DeadlineChange parseDeadline(const json::object& arguments, Instant now) {
  const std::optional<std::string> text = json::optString(arguments, "deadline");
  // The default kind is keep, so an absent argument leaves the stored deadline alone.
  if (!text) return {};
  // Must come before the parser, or a word such as "none" would be handed to it as a date.
  if (isClearDeadlineWord(*text)) return {.kind = DeadlineChange::Kind::clear};

  // The parser gets the text as the assistant wrote it; it trims and folds case itself.
  if (const std::optional<ParsedDeadline> parsed = DeadlineParser::parse(*text, now))
    return {.kind = DeadlineChange::Kind::set, .deadline = *parsed};
  throw ToolError(deadlineNotUnderstood(*text));
}

}  // namespace murvel
