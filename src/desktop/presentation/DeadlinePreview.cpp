// The add bar's preview through the deadline parser and the task renderer.
#include "desktop/presentation/DeadlinePreview.h"

#include "core/deadline/DeadlineParser.h"
#include "tools/local/ArgumentReaders.h"

namespace murvel::desktop {

DeadlinePreview previewDeadline(const TaskRenderer& renderer, const QString& phrase, Instant now) {
  const std::string text = phrase.toStdString();
  // A clearing word is settled before the parser sees it and gives the default preview: no text,
  // understood.
  if (isClearDeadlineWord(text)) return {};
  const std::optional<ParsedDeadline> parsed = DeadlineParser::parse(text, now);
  if (!parsed) return {QString::fromStdString(deadlineNotUnderstood(text)), false};
  // The renderer takes a task, so a throwaway one carries the parsed deadline; a missing label
  // becomes empty text.
  TaskItem probe;
  probe.deadline = parsed->date;
  probe.deadlineHasTime = parsed->hasTime;
  return {QString::fromStdString(renderer.deadlineText(probe, now).value_or(std::string())), true};
}

}  // namespace murvel::desktop
