#include "tools/local/ListingCache.h"

#include "core/text/Calendar.h"
#include "core/text/JsonWriters.h"
#include "core/text/RecordWriter.h"
#include "tools/local/LocalRecords.h"

#include <boost/json/parse.hpp>

#include <algorithm>
#include <chrono>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace murvel {

namespace {

// A local calendar day as one number: equal exactly when calendar::isSameDay says so.
std::int32_t dayKey(Instant instant) {
  const calendar::LocalDateTime local = calendar::localTime(instant);
  return (static_cast<std::int32_t>(local.year) * 16 + local.month) * 64 + local.day;
}

// The line feed between lines, plain and quoted.
constexpr std::string_view kNextLine = "\n", kNextLineQuoted = "\\n";

// The kept parts are stored in pieces of this room.
constexpr std::size_t kChunkRoom = 64 * 1024;

// The text of which `inside` is the quoted form (json::appendQuotedChecked without the quotes).
std::string unquoted(std::string_view inside) {
  if (inside.find('\\') == std::string_view::npos) return std::string(inside);
  std::string document;
  document.reserve(inside.size() + 2);
  document.append(1, '"').append(inside).append(1, '"');
  const boost::json::value text = boost::json::parse(document);
  return std::string(text.get_string().data(), text.get_string().size());
}

}  // namespace

// What a listing's text is joined into: the text quoted and, when `withPlain`, plain.
struct ListingCache::Joined {
  std::string quoted, plain;
  bool withPlain = false;
  bool valid = true;  // every piece was valid UTF-8

  void put(std::string_view text, std::string_view inside) {
    quoted.append(inside);
    if (withPlain) plain.append(text);
  }
  // A piece with its quoted form made here.
  void put(std::string_view text) {
    const std::size_t at = quoted.size();
    valid &= json::appendQuotedChecked(quoted, text);
    quoted.pop_back();
    quoted.erase(at, 1);
    if (withPlain) plain.append(text);
  }
  // A kept piece, its plain form made only when it is wanted.
  template <class MakePlain>
  void putKept(std::string_view inside, bool pieceValid, MakePlain&& makePlain) {
    quoted.append(inside);
    if (withPlain) plain.append(makePlain());
    valid &= pieceValid;
  }
};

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
  if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < bytes.size()) {
    chunks_.emplace_back().reserve(std::max(kChunkRoom, bytes.size()));
  }
  std::string& chunk = chunks_.back();
  const Slice slice{static_cast<std::uint32_t>(chunks_.size() - 1), static_cast<std::uint32_t>(chunk.size()),
                    static_cast<std::uint32_t>(bytes.size())};
  chunk.append(bytes);
  return slice;
}

std::string ListingCache::plainLine(const Entry& entry) const {
  return entry.validUtf8 ? unquoted(view(entry.line)) : std::string(view(plainParts_[entry.plain].first));
}

std::string ListingCache::plainNotes(const Entry& entry) const {
  return entry.validUtf8 ? unquoted(view(entry.notes)) : std::string(view(plainParts_[entry.plain].second));
}

void ListingCache::rebuild(const std::vector<TaskItem>& tasks, std::uint64_t generation, const TaskRenderer& renderer,
                           std::unique_ptr<icu::TimeZone> zone) {
  built_ = false;
  chunks_.clear();
  plainParts_.clear();
  entries_.clear();
  groups_.clear();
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
    if (item.deadline && !item.isDone) {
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
    entry.line = keep(parts.quotedLine);
    entry.notes = keep(parts.quotedNotes);
    entry.record = keep(parts.record);
    if (!entry.validUtf8) {
      entry.plain = static_cast<std::uint32_t>(plainParts_.size());
      plainParts_.emplace_back(keep(parts.line), keep(parts.notes));
    }
  }
  zone_ = std::move(zone);
  generation_ = generation;
  built_ = true;
}

void ListingCache::joinFinished(const std::vector<TaskItem>& tasks, Group& group, const TaskRenderer& renderer) {
  // The finished order (sortFinishedOrder): the latest completion first, those without one last,
  // else file order.
  const auto key = [&](std::uint32_t at) {
    const std::optional<Instant>& completed = tasks[at].completedAt;
    return std::tuple(!completed.has_value(), completed ? -completed->time_since_epoch() : Instant::duration::zero(), at);
  };
  std::sort(group.finished.begin(), group.finished.end(), [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
  std::string text, quoted, records;
  TaskParts parts;
  for (const std::uint32_t at : group.finished) {
    if (!records.empty()) {
      text += kNextLine;
      quoted += kNextLineQuoted;
      records += ',';
    }
    group.finishedValid &= render(tasks[at], group.title, renderer, parts);
    text.append(parts.line).append(parts.notes);
    quoted.append(parts.quotedLine).append(parts.quotedNotes);
    records.append(parts.record);
  }
  group.finishedQuoted = keep(quoted);
  group.finishedRecords = keep(records);
  // The plain text is made again from the quoted one, unless that was repaired.
  if (!group.finishedValid) group.finishedText = keep(text);
  group.finishedJoined = true;
}

void ListingCache::release() {
  const std::lock_guard guard(mutex_);
  built_ = false;
  std::vector<std::string>().swap(chunks_);
  std::vector<Entry>().swap(entries_);
  std::vector<std::pair<Slice, Slice>>().swap(plainParts_);
  std::vector<Group>().swap(groups_);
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
  // As TaskRenderer::render and records::listTasks make it.
  const bool showOpen = status != "done", showFinished = status != "open";
  std::vector<Group*> shownGroups;
  repo.readTasks([&](const std::vector<TaskItem>& tasks, std::uint64_t generation) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    if (!current(generation, lists, *zone)) rebuild(tasks, generation, renderer, std::move(zone));
    for (const TaskList& list : lists) {
      const auto found = std::find_if(groups_.begin(), groups_.end(), [&](const Group& g) { return g.id == list.rawValue; });
      shownGroups.push_back(found == groups_.end() ? nullptr : &*found);
      if (found == groups_.end()) continue;
      // Finished tasks are joined the first time a listing shows them.
      if (showFinished && !found->finishedJoined) joinFinished(tasks, *found, renderer);
    }
  });
  // The sections with their open tasks in the open order (sortOpenOrder: urgency, due moment
  // with none last, creation, file order) at the moment.
  const DueClock clock(now);
  std::vector<Section> sections;
  sections.reserve(lists.size());
  for (std::size_t s = 0; s < lists.size(); ++s) {
    Section& section = sections.emplace_back(Section{.group = shownGroups[s],
                                                     .counts = {.list = lists[s], .open = {}, .finished = {}},
                                                     .title = lists[s].title(),
                                                     .open = {}});
    const Group* group = section.group;
    if (group == nullptr) continue;
    section.counts.openCount = group->open.size();
    section.counts.finishedCount = group->finished.size();
    if (!showOpen) continue;
    for (const std::uint32_t at : group->open) {
      const Entry& entry = entries_[at];
      section.open.push_back({clock.stateOf(entry), entry.hasDeadline ? entry.due : Instant::max(), entry.created, at});
    }
    std::sort(section.open.begin(), section.open.end());
  }

  Joined text = joinText(sections, showOpen, showFinished, plainText_);
  // Text that is not valid UTF-8 goes out from its plain form, repaired as it is written.
  if (!text.valid && !text.withPlain) text = joinText(sections, showOpen, showFinished, true);
  ToolReply reply(std::move(text.plain), joinRecord(status, sections, showFinished));
  if (text.valid) reply.quotedText = std::move(text.quoted);
  return reply;
}

ListingCache::Joined ListingCache::joinText(const std::vector<Section>& sections, bool showOpen, bool showFinished,
                                            bool plain) const {
  // Room for the whole text, so that it is never moved while it grows: the kept parts, and a
  // bound on what is made here (line feeds, urgencies, headers).
  constexpr std::size_t kTaskRoom = 64, kSectionRoom = 1024;
  std::size_t room = 0;
  for (const Section& section : sections) {
    room += kSectionRoom;
    for (const auto& open : section.open) {
      const Entry& entry = entries_[std::get<3>(open)];
      room += entry.line.size + entry.notes.size + kTaskRoom;
    }
    if (showFinished && section.group != nullptr) room += section.group->finishedQuoted.size;
  }
  Joined out;
  out.withPlain = plain;
  out.quoted.reserve(room);
  if (plain) out.plain.reserve(room);
  std::string header;
  for (const Section& section : sections) {
    if (!out.quoted.empty()) out.put(TaskRenderer::kBetweenSections);
    header.clear();
    TaskRenderer::appendSectionHeader(header, section.counts, section.title);
    out.put(header);
    if (showOpen && section.counts.openCount == 0) out.put(TaskRenderer::kNoOpenTasks);
    for (const auto& [state, due, created, at] : section.open) {
      const Entry& entry = entries_[at];
      out.put(kNextLine, kNextLineQuoted);
      out.putKept(view(entry.line), entry.validUtf8, [&] { return plainLine(entry); });
      if (entry.hasDeadline) out.put(TaskRenderer::dueSuffix(state), TaskRenderer::dueSuffix(state));  // nothing to escape
      out.putKept(view(entry.notes), entry.validUtf8, [&] { return plainNotes(entry); });
    }
    if (showFinished && section.counts.finishedCount > 0) {
      out.put(TaskRenderer::kFinishedHeading);
      const Group& group = *section.group;
      out.putKept(view(group.finishedQuoted), group.finishedValid, [&] {
        return group.finishedValid ? unquoted(view(group.finishedQuoted)) : std::string(view(group.finishedText));
      });
    }
  }
  return out;
}

RecordWriter ListingCache::joinRecord(const std::string& status, const std::vector<Section>& sections,
                                      bool showFinished) const {
  RecordWriter out;
  out.beginObject().key("status").string(status).key("groups").beginArray();
  std::string record;
  for (const Section& section : sections) {
    records::beginSection(out, section.counts, section.title);
    for (const auto& [state, due, created, at] : section.open) {
      const Entry& entry = entries_[at];
      if (entry.showsDueState) {
        record.assign(view(entry.record));
        records::appendTaskEnd(record, true, state);
        out.raw(record, entry.validUtf8);
      } else {
        out.raw(view(entry.record), entry.validUtf8);
      }
    }
    // The records of the finished tasks, separated by commas, go in as one.
    if (showFinished && section.counts.finishedCount > 0) {
      out.raw(view(section.group->finishedRecords), section.group->finishedValid);
    }
    records::endSection(out);
  }
  out.endArray().endObject();
  return out;
}

}  // namespace murvel
