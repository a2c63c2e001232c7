/*
 * Builds the store's exceptions. Each factory composes the finished text and passes it through the
 * one constructor, which gives it to std::runtime_error for what() and keeps the kind, reference
 * and matches for callers that need more than text.
 */
#include "core/store/MurvelError.h"

#include <algorithm>

namespace murvel {

MurvelError::MurvelError(Kind kind, const std::string& description, std::string reference,
                         std::vector<TaskItem> matches)
    : std::runtime_error(description), kind_(kind), reference_(std::move(reference)), matches_(std::move(matches)) {}

MurvelError MurvelError::notFound(std::string reference) {
  const std::string description = "Задача «" + reference + "» не найдена.";
  return MurvelError(Kind::notFound, description, std::move(reference), {});
}

MurvelError MurvelError::ambiguous(std::string reference, std::vector<TaskItem> matches) {
  std::string listed;
  // Only the text is capped: with seven matches it names five, while matches() still carries
  // seven.
  const std::size_t shown = std::min<std::size_t>(matches.size(), 5);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) listed += "; ";
    listed += "[" + matches[i].id + "] " + matches[i].title;
  }
  const std::string description = "По «" + reference + "» нашлось несколько задач: " + listed + ". Укажите id.";
  return MurvelError(Kind::ambiguous, description, std::move(reference), std::move(matches));
}

MurvelError MurvelError::invalid(std::string message) { return MurvelError(Kind::invalid, message, {}, {}); }

}  // namespace murvel
