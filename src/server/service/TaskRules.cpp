/*
 * Moves a task from one state to the next by finding the matching row of a fixed table, then
 * writes the new status and the fields that go with it. The checks run in a set order: unknown
 * action, deleted task, current state, then role. The task is first written once all of them have
 * passed, so a refused call leaves it as it was. The returned history kind points at a literal in
 * the table and outlives the call.
 */
#include "server/service/TaskRules.h"

#include "server/service/ServiceError.h"

#include <iterator>

namespace murvel::server {

namespace {

// A pair of action and starting state appears in one row at most, since the lookup keeps the last
// match. One action may have several rows: "reopen" leads from "done" to "accepted", but from
// "declined" to "pending".
constexpr TaskTransition transitions[] = {
    {"accept", "pending", TaskRole::assignee, "accepted", "принята"},
    {"decline", "pending", TaskRole::assignee, "declined", "отклонена"},
    {"done", "accepted", TaskRole::assignee, "done", "выполнена"},
    {"confirm", "done", TaskRole::creator, "confirmed", "подтверждена"},
    {"reopen", "done", TaskRole::creator, "accepted", "возвращена в работу"},
    {"reopen", "confirmed", TaskRole::creator, "accepted", "возвращена в работу"},
    {"reopen", "declined", TaskRole::creator, "pending", "возвращена"},
};

// "Задачу … нельзя принять": the verb of each action.
std::string_view verb(std::string_view action) {
  if (action == "accept") return "принять";
  if (action == "decline") return "отклонить";
  if (action == "done") return "отметить выполненной";
  if (action == "confirm") return "подтвердить";
  // Serves "reopen", and would also serve a new table action given no line above.
  return "вернуть в работу";
}

std::string_view stateName(std::string_view status) {
  if (status == "pending") return "ждёт принятия";
  if (status == "accepted") return "в работе";
  if (status == "declined") return "отклонена";
  if (status == "done") return "выполнена";
  if (status == "confirmed") return "закрыта";
  return status;
}

std::optional<std::string> nonEmpty(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

bool isTaskAction(std::string_view action) {
  for (const auto& t : transitions) {
    if (t.action == action) return true;
  }
  return false;
}

std::string_view applyTaskAction(TaskRow& task, std::string_view action, TaskRole role, const std::string& comment,
                                 const std::string& now) {
  if (!isTaskAction(action)) throw ServiceError(404, "Нет такого действия с задачей");
  if (task.deleted) throw ServiceError(409, "Задача удалена");
  const TaskTransition* found = nullptr;
  for (const auto& t : transitions) {
    if (t.action == action && t.from == task.status) found = &t;
  }
  if (found == nullptr) {
    throw ServiceError(409, "Задачу в состоянии «" + std::string(stateName(task.status)) + "» нельзя " +
                                std::string(verb(action)));
  }
  // Checked after the state, so an assignee confirming an "accepted" task hears about its state,
  // not their role.
  if (found->who != role) {
    throw ServiceError(409, found->who == TaskRole::assignee
                                ? "Это может сделать только исполнитель задачи"
                                : "Это может сделать только автор задачи");
  }
  task.status = std::string(found->to);
  if (action == "accept") {
    task.accepted_at = now;
  } else if (action == "decline") {
    task.decline_reason = nonEmpty(comment);
  } else if (action == "done") {
    task.done_at = now;
    task.close_comment = nonEmpty(comment);
  } else if (action == "confirm") {
    task.confirmed_at = now;
  } else {
    // Back to work: what described the ending no longer holds.
    task.done_at.reset();
    task.confirmed_at.reset();
    task.close_comment.reset();
    // accepted_at is left alone: a task reopened from "done" is still an accepted one.
    task.decline_reason.reset();
  }
  return found->historyKind;
}

}  // namespace murvel::server
