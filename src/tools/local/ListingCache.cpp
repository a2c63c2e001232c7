#include "tools/local/ListingCache.h"

#include "core/text/Calendar.h"
#include "core/text/JsonWriters.h"
#include "core/text/RecordWriter.h"
#include "tools/local/LocalRecords.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace murvel {

namespace {

// A local calendar day as one number: equal exactly when calendar::isSameDay says so.
std::int64_t dayKey(Instant instant) {
  const calendar::LocalDateTime local = calendar::localTime(instant);
  return (static_cast<std::int64_t>(local.year) * 16 + local.month) * 64 + local.day;
}

// The piece of a listing's text between tasks, plain and quoted.
struct Piece {
  std::string_view plain, quoted;
};
constexpr Piece kNextLine{"\n", "\\n"};
constexpr Piece kNoOpen{"\nОткрытых задач нет.", "\\nОткрытых задач нет."};
constexpr Piece kFinished{"\nВыполнено:\n", "\\nВыполнено:\\n"};
constexpr Piece kSections{"\n\n", "\\n\\n"};

}  // namespace

ListingCache::DueClock::DueClock(Instant moment)
    : now(moment), today(dayKey(moment)), tomorrow(dayKey(calendar::addDays(calendar::startOfDay(moment), 1))) {}

// murvel::dueState over the values kept.
DueState ListingCache::DueClock::stateOf(const Entry& entry) const {
  if (entry.isDone || !entry.hasDeadline) return DueState::none;
  if (entry.due < now) return DueState::overdue;
  if (entry.hasTime && entry.due - now <= std::chrono::seconds{7200}) return DueState::soon;
  if (entry.deadlineDay == today) return DueState::today;
  if (entry.deadlineDay == tomorrow) return DueState::tomorrow;
  return DueState::later;
}

// The parts of one task: its line and notes, plain and quoted, and its record (whole unless it
// shows the urgency); whether all of it is valid UTF-8.
bool ListingCache::render(const TaskItem& item, const std::string& groupTitle, const TaskRenderer& renderer,
                          TaskParts& parts) {
  parts.line.clear();
  renderer.appendLineHead(parts.line, item);
  parts.notes.clear();
  TaskRenderer::appendLineNotes(parts.notes, item);
  parts.record.clear();
  bool valid = records::appendTaskHead(parts.record, item, groupTitle);
  if (!records::showsDueState(item)) records::appendTaskEnd(parts.record, false, DueState::none);
  for (std::string* text : {&parts.line, &parts.notes}) {
    std::string& quoted = text == &parts.line ? parts.quotedLine : parts.quotedNotes;
    quoted.clear();
    valid &= json::appendQuotedChecked(quoted, *text);
    quoted.pop_back();
    quoted.erase(0, 1);
  }
  return valid;
}

ListingCache::Slice ListingCache::keep(std::string_view bytes) {
  const Slice slice{static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(bytes.size())};
  bytes_.append(bytes);
  return slice;
}

void ListingCache::rebuild(const std::vector<TaskItem>& tasks, std::uint64_t generation, const TaskRenderer& renderer,
                           std::unique_ptr<icu::TimeZone> zone) {
  built_ = false;
  bytes_.clear();
  entries_.clear();
  groups_.clear();
  // About what a task's parts take, so that the bytes are seldom moved while they grow.
  constexpr std::size_t kTaskRoom = 420;
  bytes_.reserve(tasks.size() * kTaskRoom);
  entries_.reserve(tasks.size());
  std::unordered_map<std::string_view, std::uint32_t> groupOf;
  for (const TaskItem& item : tasks) {
    auto [found, added] = groupOf.try_emplace(item.list.rawValue, static_cast<std::uint32_t>(groups_.size()));
    if (added) groups_.push_back(Group{.id = item.list.rawValue, .title = item.list.title()});
    Entry entry;
    entry.group = found->second;
    entry.hasDeadline = item.deadline.has_value();
    entry.hasTime = item.hasDeadlineTime();
    entry.isDone = item.isDone;
    entry.showsDueState = records::showsDueState(item);
    entry.created = item.createdAt;
    if (item.deadline) {
      entry.due = *item.dueMoment();
      entry.deadlineDay = dayKey(*item.deadline);
    }
    entries_.push_back(entry);
    Group& group = groups_[entry.group];
    (item.isDone ? group.finished : group.open).push_back(static_cast<std::uint32_t>(entries_.size() - 1));
  }

  TaskParts parts;
  // An open task's parts are joined anew by each listing, in the order of its moment.
  for (std::uint32_t at = 0; at < tasks.size(); ++at) {
    Entry& entry = entries_[at];
    if (entry.isDone) continue;
    entry.validUtf8 = render(tasks[at], groups_[entry.group].title, renderer, parts);
    entry.line = keep(parts.line);
    entry.quotedLine = parts.quotedLine == parts.line ? entry.line : keep(parts.quotedLine);
    entry.notes = keep(parts.notes);
    entry.quotedNotes = parts.quotedNotes == parts.notes ? entry.notes : keep(parts.quotedNotes);
    entry.record = keep(parts.record);
  }
  // A group's finished tasks look the same at any moment: their lines and records are kept
  // joined, in the finished order (sortFinishedOrder: the latest completion first, those without
  // one last, else file order).
  std::string text, quoted, records;
  for (Group& group : groups_) {
    const auto key = [&](std::uint32_t at) {
      const std::optional<Instant>& completed = tasks[at].completedAt;
      return std::tuple(!completed.has_value(), completed ? -completed->time_since_epoch() : Instant::duration::zero(),
                        at);
    };
    std::sort(group.finished.begin(), group.finished.end(),
              [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
    text.clear();
    quoted.clear();
    records.clear();
    for (const std::uint32_t at : group.finished) {
      if (!records.empty()) {
        text += kNextLine.plain;
        quoted += kNextLine.quoted;
        records += ',';
      }
      group.finishedValid &= render(tasks[at], group.title, renderer, parts);
      text.append(parts.line).append(parts.notes);
      quoted.append(parts.quotedLine).append(parts.quotedNotes);
      records.append(parts.record);
    }
    group.finishedText = keep(text);
    group.finishedQuoted = keep(quoted);
    group.finishedRecords = keep(records);
  }
  zone_ = std::move(zone);
  generation_ = generation;
  built_ = true;
}

bool ListingCache::current(std::uint64_t generation, const std::vector<TaskList>& lists,
                           const icu::TimeZone& zone) const {
  if (!built_ || generation != generation_ || !(zone == *zone_)) return false;
  for (const TaskList& list : lists) {
    for (const Group& group : groups_) {
      if (group.id == list.rawValue && group.title != list.title()) return false;
    }
  }
  return true;
}

ToolReply ListingCache::listTasks(const TaskRepository& repo, const TaskRenderer& renderer,
                                  const std::vector<TaskList>& lists, const std::string& status, Instant now) {
  const std::lock_guard guard(mutex_);
  repo.readTasks([&](const std::vector<TaskItem>& tasks, std::uint64_t generation) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    if (!current(generation, lists, *zone)) rebuild(tasks, generation, renderer, std::move(zone));
  });

  const bool showOpen = status != "done", showFinished = status != "open";
  const DueClock clock(now);
  std::string text, quoted;
  RecordWriter record;
  record.beginObject().key("status").string(status).key("groups").beginArray();
  bool valid = true;
  const auto put = [&](Piece piece) {
    text.append(piece.plain);
    quoted.append(piece.quoted);
  };
  std::string taskRecord;
  const auto show = [&](std::uint32_t at, DueState state) {
    const Entry& entry = entries_[at];
    text.append(view(entry.line));
    quoted.append(view(entry.quotedLine));
    if (entry.hasDeadline) {
      const std::string_view suffix = TaskRenderer::dueSuffix(state);  // nothing to escape
      text.append(suffix);
      quoted.append(suffix);
    }
    text.append(view(entry.notes));
    quoted.append(view(entry.quotedNotes));
    if (entry.showsDueState) {
      taskRecord.assign(view(entry.record));
      records::appendTaskEnd(taskRecord, true, state);
      record.raw(taskRecord, entry.validUtf8);
    } else {
      record.raw(view(entry.record), entry.validUtf8);
    }
    valid &= entry.validUtf8;
  };

  std::size_t shown = 0;
  std::vector<const Group*> sectionGroups;
  for (const TaskList& list : lists) {
    const auto found = std::find_if(groups_.begin(), groups_.end(), [&](const Group& g) { return g.id == list.rawValue; });
    sectionGroups.push_back(found == groups_.end() ? nullptr : &*found);
    if (found != groups_.end()) shown += (showOpen ? found->open.size() : 0) + (showFinished ? found->finished.size() : 0);
  }
  constexpr std::size_t kLineRoom = 160;
  text.reserve(shown * kLineRoom);
  quoted.reserve(shown * kLineRoom);

  std::vector<std::pair<std::tuple<DueState, Instant, Instant, std::uint32_t>, DueState>> open;
  for (std::size_t s = 0; s < lists.size(); ++s) {
    const Group* group = sectionGroups[s];
    ListSection section{.list = lists[s], .open = {}, .finished = {}};
    if (group != nullptr) section.openCount = group->open.size(), section.finishedCount = group->finished.size();
    const std::string title = lists[s].title();
    if (!text.empty()) put(kSections);
    std::string header = "## " + title + " (" + lists[s].rawValue + "): открыто " + std::to_string(section.openCount) +
                         ", выполнено " + std::to_string(section.finishedCount);
    text.append(header);
    std::string quotedHeader;
    valid &= json::appendQuotedChecked(quotedHeader, header);
    quoted.append(std::string_view(quotedHeader).substr(1, quotedHeader.size() - 2));
    records::beginSection(record, section, title);
    if (showOpen) {
      put(section.openCount == 0 ? kNoOpen : kNextLine);
      if (group != nullptr) {
        // The open order (sortOpenOrder): urgency, due moment (none last), creation, file order.
        open.clear();
        for (const std::uint32_t at : group->open) {
          const Entry& entry = entries_[at];
          const DueState state = clock.stateOf(entry);
          open.push_back({{state, entry.hasDeadline ? entry.due : Instant::max(), entry.created, at}, state});
        }
        std::sort(open.begin(), open.end());
        for (std::size_t i = 0; i < open.size(); ++i) {
          if (i > 0) put(kNextLine);
          show(std::get<3>(open[i].first), open[i].second);
        }
      }
    }
    if (showFinished && section.finishedCount > 0) {
      put(kFinished);
      text.append(view(group->finishedText));
      quoted.append(view(group->finishedQuoted));
      // The records of the finished tasks, separated by commas, go in as one.
      record.raw(view(group->finishedRecords), group->finishedValid);
      valid &= group->finishedValid;
    }
    records::endSection(record);
  }
  record.endArray().endObject();
  ToolReply reply(std::move(text), std::move(record));
  if (valid) reply.quotedText = std::move(quoted);
  return reply;
}

}  // namespace murvel
