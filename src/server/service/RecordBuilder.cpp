/*
 * Turns store rows into wire records for one viewer, reading the related users, contacts, files
 * and history through the transaction it was given. Tasks, contacts, attachments and history items
 * all resolve people through user(), and tasks take their folder from folders(). Both keep what
 * they read, so a builder shows the state of its first reading and must not be used after its
 * transaction. Each way of building a task ends in fillTask(), which holds the field mapping in
 * one place.
 */
#include "server/service/RecordBuilder.h"

#include <stdexcept>
#include <utility>

namespace murvel::server {

// References handed out earlier survive later insertions, because unordered_map does not move its
// elements when it grows. A missing user means a broken store rather than a bad request, hence
// logic_error and not ServiceError.
const RemoteUser& RecordBuilder::user(std::int64_t id) {
  if (auto it = users_.find(id); it != users_.end()) return it->second;
  const auto row = tx_.userById(id);
  if (!row) throw std::logic_error("a stored row names user " + std::to_string(id) + ", who does not exist");
  return users_.emplace(id, RemoteUser{row->id, row->username, row->display_name, row->friend_id}).first->second;
}

std::optional<RemoteUser> RecordBuilder::optUser(const std::optional<std::int64_t>& id) {
  if (!id) return std::nullopt;
  return user(*id);
}

RemoteContact RecordBuilder::contact(const ContactRow& mine) {
  const auto theirs = tx_.contactBetween(mine.friendUser, mine.owner);
  const bool active = mine.status == "active";
  RemoteContact c;
  c.id = mine.id;
  c.user = user(mine.friendUser);
  c.status = mine.status;
  c.incoming_request = !active && mine.incoming;
  // What I may do is the friend's setting, and only while the friendship holds; what they may
  // do is my own setting, shown as set so that a change to it reads back at once.
  c.i_can_assign = active && theirs && theirs->allowTheirTasks;
  c.they_can_assign = mine.allowTheirTasks;
  c.folder = mine.folder;
  return c;
}

std::vector<RemoteContact> RecordBuilder::contacts() {
  std::vector<RemoteContact> out;
  for (const ContactRow& row : tx_.contactsOf(viewer_)) out.push_back(contact(row));
  return out;
}

// Read whole on the first call, so filling many tasks costs one contact query. The outer optional
// tells "not read yet" from "read, but no folder is set", which would otherwise query again for
// each task.
const std::unordered_map<std::int64_t, std::string>& RecordBuilder::folders() {
  if (!folders_) {
    folders_.emplace();
    for (const ContactRow& row : tx_.contactsOf(viewer_)) {
      if (!row.folder.empty()) folders_->emplace(row.friendUser, row.folder);
    }
  }
  return *folders_;
}

RemoteAttachment RecordBuilder::attachment(const AttachmentRow& a) {
  return RemoteAttachment{a.id, a.name, a.size, a.mime, optUser(a.uploader), a.created_at};
}

RemoteTask RecordBuilder::task(const TaskRow& row, const std::vector<AttachmentRow>& files) {
  RemoteTask t;
  fillTask(t, row, files);
  return t;
}

void RecordBuilder::fillTask(RemoteTask& t, const TaskRow& row, const std::vector<AttachmentRow>& files) {
  // The assignee alone decides. For viewer 7, a task from 3 to 7 is incoming and one from 7 to 3
  // outgoing, with 3 as the counterpart both times.
  const bool incoming = row.assignee == viewer_;
  const std::int64_t other = incoming ? row.creator : row.assignee;
  t.id = row.id;
  t.direction = incoming ? "incoming" : "outgoing";
  t.creator = user(row.creator);
  t.assignee = user(row.assignee);
  t.counterpart = user(other);
  if (auto it = folders().find(other); it != folders().end()) {
    t.folder = it->second;
  } else {
    // A reused record would otherwise keep the folder of the task before it.
    t.folder.reset();
  }
  t.title = row.title;
  t.notes = row.notes;
  t.deadline = row.deadline;
  t.deadline_has_time = row.deadline_has_time;
  t.status = row.status;
  t.close_comment = row.close_comment;
  t.decline_reason = row.decline_reason;
  t.created_at = row.created_at;
  t.updated_at = row.updated_at;
  t.accepted_at = row.accepted_at;
  t.done_at = row.done_at;
  t.confirmed_at = row.confirmed_at;
  t.deleted = row.deleted;
  t.seq = row.seq;
  t.attachments.clear();
  for (const AttachmentRow& a : files) t.attachments.push_back(attachment(a));
}

RemoteTask RecordBuilder::fullTask(const TaskRow& row) {
  return fullTask(row, tx_.attachmentsOf(row.id), tx_.history(row.id));
}

RemoteTask RecordBuilder::fullTask(const TaskRow& row, const std::vector<AttachmentRow>& files,
                                   const std::vector<HistoryRow>& history) {
  RemoteTask t = task(row, files);
  // Set even when there are no rows, so an empty history differs from the unset one task() gives.
  t.history.emplace();
  for (const HistoryRow& h : history) {
    t.history->push_back(RemoteHistoryItem{h.seq, optUser(h.actor), h.kind, h.text, h.created_at});
  }
  return t;
}

}  // namespace murvel::server
