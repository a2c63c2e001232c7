// Shared tasks: creation to an active friend who allows it, reading with history, the five
// actions, comments, edits and deletion as a tombstone. Every change takes one sequence number,
// given to the task and to the history item that records it.
//
// A change appends its history item and reads nothing back: the reply to a new task is built
// from the rows just written (its whole history is that one item), and the reply to an action or
// an edit is the task as a sync shows it, without the history, which would make every change on a
// long-lived task cost as much as its past. GET /tasks/<id> is where the history is read.
#include "server/service/RecordBuilder.h"
#include "server/service/Service.h"
#include "server/service/ServiceError.h"
#include "server/service/ServiceText.h"
#include "server/service/TaskRules.h"

#include "core/text/Unicode.h"

namespace murvel::server {

namespace {

const char* const onlyCreator = "Изменить или удалить задачу может только её автор";

// Stamps the change on the task, stores it and its history item; returns whom it concerns.
std::vector<std::int64_t> record(StoreTx& tx, TaskRow& task, std::int64_t actor, std::int64_t seq,
                                 std::string_view kind, std::optional<std::string> text, const std::string& now) {
  task.seq = seq;
  task.updated_at = now;
  tx.updateTask(task);
  tx.insertHistory(HistoryRow{seq, task.id, actor, std::string(kind), std::move(text), now});
  return {task.creator, task.assignee};
}

std::optional<std::string> nonEmpty(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

RemoteTask Service::createTask(const Caller& who, const NewTask& input) {
  const std::string title = checkedTitle(input.title);
  const Deadline deadline = checkedDeadline(input.deadline, input.deadline_has_time);
  RemoteTask reply;
  change(who, [&](StoreTx& tx, std::int64_t user) -> Changed {
    const auto other = tx.userByFriendId(normaliseCode(input.assignee));
    if (other && other->id == user) throw ServiceError(400, "Нельзя поставить задачу самому себе");
    const auto theirs = other ? tx.contactBetween(other->id, user) : std::nullopt;
    if (!theirs || theirs->status != "active") throw ServiceError(403, "Задачи можно ставить только друзьям");
    if (!theirs->allowTheirTasks) throw ServiceError(403, "Друг не разрешил ставить ему задачи");
    const std::string now = nowText();
    const std::int64_t seq = tx.nextSeq();
    TaskRow task;
    task.id = newObjectId();
    task.creator = user;
    task.assignee = other->id;
    task.title = title;
    task.notes = input.notes;
    task.deadline = deadline.text;
    task.deadline_has_time = deadline.hasTime;
    task.status = "pending";
    task.created_at = now;
    task.updated_at = now;
    task.seq = seq;
    tx.insertTask(task);
    const HistoryRow created{seq, task.id, user, "создана", std::nullopt, now};
    tx.insertHistory(created);
    reply = RecordBuilder(tx, user).fullTask(task, {}, {created});
    return Changed{{task.creator, task.assignee}, seq};
  });
  return reply;
}

RemoteTask Service::task(std::int64_t user, const std::string& id) {
  RemoteTask reply;
  store_.read([&](StoreTx& tx) { reply = RecordBuilder(tx, user).fullTask(partyTask(tx, user, id)); });
  return reply;
}

RemoteTask Service::act(const Caller& who, const std::string& id, const std::string& action,
                        const std::string& comment) {
  RemoteTask reply;
  change(who, [&](StoreTx& tx, std::int64_t user) -> Changed {
    TaskRow task = partyTask(tx, user, id);
    const std::string now = nowText();
    const TaskRole role = task.creator == user ? TaskRole::creator : TaskRole::assignee;
    const std::string_view kind = applyTaskAction(task, action, role, comment, now);
    const std::int64_t seq = tx.nextSeq();
    Changed changed{record(tx, task, user, seq, kind, nonEmpty(comment), now), seq};
    reply = RecordBuilder(tx, user).task(task, tx.attachmentsOf(task.id));
    return changed;
  });
  return reply;
}

void Service::comment(const Caller& who, const std::string& id, const std::string& text) {
  change(who, [&](StoreTx& tx, std::int64_t user) -> Changed {
    TaskRow task = partyTask(tx, user, id);
    if (task.deleted) throw ServiceError(409, "Задача удалена");
    if (text::trimWithNewlines(text).empty()) throw ServiceError(400, "Комментарий пустой");
    const std::int64_t seq = tx.nextSeq();
    return Changed{record(tx, task, user, seq, "комментарий", text, nowText()), seq};
  });
}

RemoteTask Service::editTask(const Caller& who, const std::string& id, const TaskEdit& edit) {
  RemoteTask reply;
  change(who, [&](StoreTx& tx, std::int64_t user) -> Changed {
    TaskRow task = partyTask(tx, user, id);
    if (task.creator != user) throw ServiceError(403, onlyCreator);
    if (task.deleted) throw ServiceError(409, "Задача удалена");
    if (edit.title) task.title = checkedTitle(*edit.title);
    if (edit.notes) task.notes = *edit.notes;
    if (edit.deadline) {
      const Deadline deadline = checkedDeadline(edit.deadline, edit.deadline_has_time.value_or(false));
      task.deadline = deadline.text;
      task.deadline_has_time = deadline.hasTime;
    }
    const std::int64_t seq = tx.nextSeq();
    Changed changed{record(tx, task, user, seq, "изменена", std::nullopt, nowText()), seq};
    reply = RecordBuilder(tx, user).task(task, tx.attachmentsOf(task.id));
    return changed;
  });
  return reply;
}

void Service::deleteTask(const Caller& who, const std::string& id) {
  std::vector<std::string> removedFiles;
  change(who, [&](StoreTx& tx, std::int64_t user) -> Changed {
    TaskRow task = partyTask(tx, user, id);
    if (task.creator != user) throw ServiceError(403, onlyCreator);
    if (task.deleted) return {};  // deleting twice is still deleted, and no news
    task.deleted = true;
    removedFiles = tx.deleteAttachmentsOf(task.id);
    const std::int64_t seq = tx.nextSeq();
    return Changed{record(tx, task, user, seq, "удалена", std::nullopt, nowText()), seq};
  });
  // The rows are gone with the commit; a crash before this line leaves only unreachable files.
  files_.removed(removedFiles);
}

}  // namespace murvel::server
