#include "tools/local/TaskRenderer.h"

#include "core/text/Calendar.h"
#include "core/text/Icu.h"
#include "tools/local/LocalRecords.h"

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

// Stable sort by a key computed once per task, since urgency classes need calendar work. The
// keys are sorted with each task's position (which keeps equal keys in file order), and each task
// is then moved once to its place.
template <typename Key>
void sortByKey(std::vector<TaskItem>& items, Key key) {
  using KeyType = decltype(key(items.front()));
  std::vector<std::pair<KeyType, std::size_t>> keyed;
  keyed.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) keyed.emplace_back(key(items[i]), i);
  std::sort(keyed.begin(), keyed.end());
  std::vector<TaskItem> sorted;
  sorted.reserve(items.size());
  for (const auto& entry : keyed) sorted.push_back(std::move(items[entry.second]));
  items = std::move(sorted);
}

// `text` with every line feed followed by `indent`, appended to `out`.
void appendIndented(std::string& out, std::string_view text, std::string_view indent) {
  for (std::size_t at = 0;;) {
    const std::size_t feed = text.find('\n', at);
    if (feed == std::string_view::npos) {
      out.append(text.substr(at));
      return;
    }
    out.append(text.substr(at, feed + 1 - at)).append(indent);
    at = feed + 1;
  }
}

}  // namespace

std::string indented(std::string_view text, std::string_view indent) {
  std::string out(indent);
  appendIndented(out, text, indent);
  return out;
}

TaskRenderer::TaskRenderer() : dayFormatter_(makeFormatter("d MMM")) {}

std::int64_t TaskRenderer::appendLocalDay(std::string& out, Instant instant) const {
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
  out.append(found->second);
  return sinceMidnight;
}

void TaskRenderer::appendDay(std::string& out, Instant instant) const {
  const auto minutes = static_cast<int>(appendLocalDay(out, instant) / 60'000);
  const int hour = minutes / 60, minute = minutes % 60;
  const char clock[] = {',',
                        ' ',
                        static_cast<char>('0' + hour / 10),
                        static_cast<char>('0' + hour % 10),
                        ':',
                        static_cast<char>('0' + minute / 10),
                        static_cast<char>('0' + minute % 10)};
  out.append(clock, sizeof clock);
}

std::string TaskRenderer::day(Instant instant) const {
  std::string text;
  appendDay(text, instant);
  return text;
}

std::string TaskRenderer::deadlineDay(Instant instant) const {
  std::string text;
  appendLocalDay(text, instant);
  return text;
}

std::string_view TaskRenderer::dueSuffix(DueState state) {
  switch (state) {
    case DueState::overdue:
      return " — ПРОСРОЧЕНО";
    case DueState::soon:
      return " — скоро";
    case DueState::today:
      return " — сегодня";
    case DueState::tomorrow:
      return " — завтра";
    case DueState::later:
    case DueState::none:
      break;
  }
  return {};
}

void TaskRenderer::appendDeadlineDate(std::string& out, const TaskItem& item) const {
  out.append("срок ");
  if (item.hasDeadlineTime()) appendDay(out, *item.deadline);
  else appendLocalDay(out, *item.deadline);
}

std::optional<std::string> TaskRenderer::deadlineText(const TaskItem& item, Instant now) const {
  if (!item.deadline) return std::nullopt;
  std::string text;
  appendDeadlineDate(text, item);
  text.append(dueSuffix(item.dueState(now)));
  return text;
}

void TaskRenderer::appendLineHead(std::string& out, const TaskItem& item) const {
  out.append("• [").append(item.id).append("] ").append(item.title).append("  (поставлена ");
  appendDay(out, item.createdAt);
  if (item.isDone && item.completedAt) {
    out.append(", закрыта ");
    appendDay(out, *item.completedAt);
  }
  out += ')';
  if (item.deadline) {
    out.append("  ⏰ ");
    appendDeadlineDate(out, item);
  }
}

void TaskRenderer::appendLineNotes(std::string& out, const TaskItem& item) {
  if (item.notes.empty()) return;
  out.append("\n    ");
  appendIndented(out, item.notes, "    ");
}

void TaskRenderer::appendLine(std::string& out, const TaskItem& item, DueState state) const {
  appendLineHead(out, item);
  if (item.deadline) out.append(dueSuffix(state));
  appendLineNotes(out, item);
}

std::string TaskRenderer::line(const TaskItem& item, Instant now) const {
  std::string text;
  appendLine(text, item, item.dueState(now));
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
    appendLine(text, items[i], items[i].dueState(now));
  }
}

namespace {

// The sections of a listing; `take` puts a shown task into its part (by a move or a copy).
template <typename Items, typename Take>
std::vector<ListSection> sectionsOf(Items& items, const std::vector<TaskList>& lists, const std::string& status,
                                    Instant now, Take take) {
  const bool showOpen = status != "done", showFinished = status != "open";
  std::vector<ListSection> sections;
  sections.reserve(lists.size());
  for (const TaskList& list : lists) sections.push_back(ListSection{.list = list, .open = {}, .finished = {}});
  // One pass sorts the tasks into their sections; tasks of a part that is not shown are only
  // counted.
  for (auto& item : items) {
    const auto at = std::find(lists.begin(), lists.end(), item.list);
    if (at == lists.end()) continue;
    ListSection& section = sections[static_cast<std::size_t>(at - lists.begin())];
    if (item.isDone) {
      ++section.finishedCount;
      if (showFinished) take(section.finished, item);
    } else {
      ++section.openCount;
      if (showOpen) take(section.open, item);
    }
  }
  for (ListSection& section : sections) {
    sortOpenOrder(section.open, now);
    sortFinishedOrder(section.finished);
  }
  return sections;
}

}  // namespace

std::vector<ListSection> listSections(std::vector<TaskItem>&& items, const std::vector<TaskList>& lists,
                                      const std::string& status, Instant now) {
  return sectionsOf(items, lists, status, now,
                    [](std::vector<TaskItem>& part, TaskItem& item) { part.push_back(std::move(item)); });
}

std::vector<ListSection> listSections(const std::vector<TaskItem>& items, const std::vector<TaskList>& lists,
                                      const std::string& status, Instant now) {
  return sectionsOf(items, lists, status, now,
                    [](std::vector<TaskItem>& part, const TaskItem& item) { part.push_back(item); });
}

std::string TaskRenderer::render(std::vector<TaskItem> items, const std::vector<TaskList>& lists,
                                 const std::string& status, Instant now) const {
  return render(listSections(std::move(items), lists, status, now), status, now);
}

std::string TaskRenderer::render(const std::vector<ListSection>& sections, const std::string& status, Instant now,
                                 RecordWriter* record) const {
  const bool showOpen = status != "done", showFinished = status != "open";
  // Room for what a line usually takes, so that a long listing is not copied as it grows (and
  // does not leave the copies' room behind in the heap).
  constexpr std::size_t kLineRoom = 160, kHeaderRoom = 96;
  std::size_t shown = 0;
  for (const ListSection& section : sections) shown += section.open.size() + section.finished.size();
  std::string text;
  text.reserve(shown * kLineRoom + sections.size() * kHeaderRoom);
  for (const ListSection& section : sections) {
    const std::string title = section.list.title();
    if (!text.empty()) text += kBetweenSections;
    appendSectionHeader(text, section, title);
    if (record != nullptr) records::beginSection(*record, section, title);
    // Each task's urgency is found once, for its line and its record alike.
    const auto show = [&](const std::vector<TaskItem>& items) {
      for (std::size_t i = 0; i < items.size(); ++i) {
        const DueState state = items[i].dueState(now);
        if (i > 0) text += '\n';
        appendLine(text, items[i], state);
        if (record != nullptr) records::task(*record, items[i], title, state);
      }
    };
    // A part the status leaves out is empty (listSections does not fill it).
    if (showOpen) {
      text += section.open.empty() ? kNoOpenTasks : "\n";
      show(section.open);
    }
    if (showFinished && !section.finished.empty()) {
      text += kFinishedHeading;
      show(section.finished);
    }
    if (record != nullptr) records::endSection(*record);
  }
  return text;
}

void TaskRenderer::appendSectionHeader(std::string& out, const ListSection& section, std::string_view title) {
  out.append("## ").append(title).append(" (").append(section.list.rawValue).append("): открыто ");
  out.append(std::to_string(section.openCount)).append(", выполнено ").append(std::to_string(section.finishedCount));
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
