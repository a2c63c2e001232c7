#include "tools/local/TaskRenderer.h"

#include "core/text/Calendar.h"
#include "core/text/Icu.h"

#include <unicode/timezone.h>

#include <algorithm>
#include <compare>
#include <tuple>
#include <utility>

namespace murvel {

namespace {

std::unique_ptr<icu::SimpleDateFormat> makeFormatter(const char* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  auto formatter = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                             icu::Locale("ru", "RU"), status);
  text::checkIcu(status, "ru_RU date formatter");
  // The same calendar as the day arithmetic of the deadlines, in the local zone.
  const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  formatter->adoptCalendar(calendar::makeGregorianCalendar(*zone).release());
  return formatter;
}

// The open order as a key: the urgency class, then the due moment (a task without one after
// those with one, so that the order stays a strict weak ordering when both kinds meet among
// finished tasks), then the creation time.
struct OpenKey {
  DueState state;
  Instant due;
  Instant created;

  auto operator<=>(const OpenKey&) const = default;
};

OpenKey openKey(const TaskItem& item, Instant now) {
  return {item.dueState(now), item.dueMoment().value_or(Instant::max()), item.createdAt};
}

// Stable sort by a key computed once per task, since urgency classes need calendar work.
template <typename Key>
void sortByKey(std::vector<TaskItem>& items, Key key) {
  using KeyType = decltype(key(items.front()));
  std::vector<std::pair<KeyType, TaskItem>> keyed;
  keyed.reserve(items.size());
  for (TaskItem& item : items) keyed.emplace_back(key(item), std::move(item));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < items.size(); ++i) items[i] = std::move(keyed[i].second);
}

}  // namespace

std::string indented(std::string_view text, std::string_view indent) {
  std::string out(indent);
  for (const char c : text) {
    out += c;
    if (c == '\n') out += indent;
  }
  return out;
}

TaskRenderer::TaskRenderer() : dayFormatter_(makeFormatter("d MMM")) {}

std::pair<std::string, std::int64_t> TaskRenderer::localDay(Instant instant) const {
  constexpr std::int64_t kDay = 86'400'000;
  const UDate date = toUDate(instant);
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t rawOffset = 0, dstOffset = 0;
  // The offsets the formatter's calendar applies to find the local fields.
  dayFormatter_->getTimeZone().getOffset(date, false, rawOffset, dstOffset, status);
  text::checkIcu(status, "zone offset");
  const std::int64_t local = instant.time_since_epoch().count() + rawOffset + dstOffset;
  const std::int64_t dayNumber = local / kDay - (local % kDay < 0 ? 1 : 0);
  const std::int64_t sinceMidnight = local - dayNumber * kDay;

  const std::lock_guard lock(dayTextsMutex_);
  auto found = dayTexts_.find(dayNumber);
  if (found == dayTexts_.end()) {
    if (dayTexts_.size() >= 65'536) dayTexts_.clear();
    icu::UnicodeString text;
    dayFormatter_->format(date, text, nullptr, status);
    text::checkIcu(status, "format a date");
    found = dayTexts_.emplace(dayNumber, text::fromIcu(text)).first;
  }
  return {found->second, sinceMidnight};
}

std::string TaskRenderer::day(Instant instant) const {
  auto [text, sinceMidnight] = localDay(instant);
  const auto minutes = static_cast<int>(sinceMidnight / 60'000);
  const int hour = minutes / 60, minute = minutes % 60;
  const char clock[] = {',',
                        ' ',
                        static_cast<char>('0' + hour / 10),
                        static_cast<char>('0' + hour % 10),
                        ':',
                        static_cast<char>('0' + minute / 10),
                        static_cast<char>('0' + minute % 10)};
  text.append(clock, sizeof clock);
  return text;
}

std::string TaskRenderer::deadlineDay(Instant instant) const { return localDay(instant).first; }

std::optional<std::string> TaskRenderer::deadlineText(const TaskItem& item, Instant now) const {
  if (!item.deadline) return std::nullopt;
  std::string text = "срок " + (item.hasDeadlineTime() ? day(*item.deadline) : deadlineDay(*item.deadline));
  switch (item.dueState(now)) {
    case DueState::overdue:
      return text + " — ПРОСРОЧЕНО";
    case DueState::soon:
      return text + " — скоро";
    case DueState::today:
      return text + " — сегодня";
    case DueState::tomorrow:
      return text + " — завтра";
    case DueState::later:
    case DueState::none:
      break;
  }
  return text;
}

std::string TaskRenderer::line(const TaskItem& item, Instant now) const {
  std::string text = "• [" + item.id + "] " + item.title + "  (поставлена " + day(item.createdAt);
  if (item.isDone && item.completedAt) text += ", закрыта " + day(*item.completedAt);
  text += ")";
  if (const std::optional<std::string> deadline = deadlineText(item, now)) text += "  ⏰ " + *deadline;
  // Appended, not "\n" + indented(...): GCC 12 warns of an overlapping copy there (-Wrestrict).
  if (!item.notes.empty()) text.append("\n").append(indented(item.notes, "    "));
  return text;
}

std::string TaskRenderer::lines(const std::vector<TaskItem>& items, Instant now, bool withGroup) const {
  std::string text;
  appendLines(text, items, now, withGroup);
  return text;
}

void TaskRenderer::appendLines(std::string& text, const std::vector<TaskItem>& items, Instant now,
                               bool withGroup) const {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += '\n';
    if (withGroup) text.append(items[i].list.title()).append(": ");
    text += line(items[i], now);
  }
}

std::vector<ListSection> listSections(std::vector<TaskItem> items, const std::vector<TaskList>& lists,
                                      const std::string& status, Instant now) {
  const bool showOpen = status != "done", showFinished = status != "open";
  std::vector<ListSection> sections;
  sections.reserve(lists.size());
  for (const TaskList& list : lists) sections.push_back(ListSection{.list = list, .open = {}, .finished = {}});
  // One pass sorts the tasks into their sections; tasks of a part that is not shown are only
  // counted.
  for (TaskItem& item : items) {
    const auto at = std::find(lists.begin(), lists.end(), item.list);
    if (at == lists.end()) continue;
    ListSection& section = sections[static_cast<std::size_t>(at - lists.begin())];
    if (item.isDone) {
      ++section.finishedCount;
      if (showFinished) section.finished.push_back(std::move(item));
    } else {
      ++section.openCount;
      if (showOpen) section.open.push_back(std::move(item));
    }
  }
  for (ListSection& section : sections) {
    sortOpenOrder(section.open, now);
    sortFinishedOrder(section.finished);
  }
  return sections;
}

std::string TaskRenderer::render(std::vector<TaskItem> items, const std::vector<TaskList>& lists,
                                 const std::string& status, Instant now) const {
  return render(listSections(std::move(items), lists, status, now), status, now);
}

std::string TaskRenderer::render(const std::vector<ListSection>& sections, const std::string& status,
                                 Instant now) const {
  const bool showOpen = status != "done", showFinished = status != "open";
  std::string text;
  for (const ListSection& section : sections) {
    if (!text.empty()) text += "\n\n";
    text += "## " + section.list.title() + " (" + section.list.rawValue + "): открыто " +
            std::to_string(section.openCount) + ", выполнено " + std::to_string(section.finishedCount);
    if (showOpen) {
      text += section.open.empty() ? "\nОткрытых задач нет." : "\n";
      appendLines(text, section.open, now, false);
    }
    if (showFinished && !section.finished.empty()) {
      text += "\nВыполнено:\n";
      appendLines(text, section.finished, now, false);
    }
  }
  return text;
}

json::object TaskRenderer::json(const TaskItem& item, Instant now) {
  json::object object{
      {"id", item.id},       {"title", item.title},
      {"notes", item.notes}, {"list", item.list.rawValue},
      {"done", item.isDone}, {"createdAt", formatIso8601(item.createdAt)},
  };
  if (item.completedAt) object["completedAt"] = formatIso8601(*item.completedAt);
  if (item.deadline) {
    object["deadline"] = formatIso8601(*item.deadline);
    object["deadlineHasTime"] = item.hasDeadlineTime();
    object["overdue"] = item.dueState(now) == DueState::overdue;
  }
  return object;
}

bool sortOpen(const TaskItem& a, const TaskItem& b, Instant now) { return openKey(a, now) < openKey(b, now); }

void sortOpenOrder(std::vector<TaskItem>& items, Instant now) {
  sortByKey(items, [now](const TaskItem& item) { return openKey(item, now); });
}

void sortFinishedOrder(std::vector<TaskItem>& items) {
  // Latest completion first; no completion time counts as the most distant past.
  sortByKey(items, [](const TaskItem& item) {
    return item.completedAt ? std::pair(false, -item.completedAt->time_since_epoch())
                            : std::pair(true, Instant::duration::zero());
  });
}

void sortExportOrder(std::vector<TaskItem>& items, Instant now) {
  sortByKey(items, [now](const TaskItem& item) { return std::pair(item.isDone, openKey(item, now)); });
}

}  // namespace murvel
