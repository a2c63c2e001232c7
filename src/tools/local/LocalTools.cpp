/*
 * Runs a local tool by its name, handing the arguments to the task handlers or the group handlers,
 * which are built on one repository and one renderer. Listing the tools and calling one both
 * reload the groups first. The handler's reply, or whatever it throws, goes to the caller
 * unchanged.
 */
#include "tools/local/LocalTools.h"

#include "tools/ToolError.h"

#include <array>
#include <string_view>

namespace murvel {

// Members are initialised in the order the class declares them, not the order written here, so
// renderer_ must be declared first if the handlers' constructors use it.
LocalTools::LocalTools(TaskRepository& repo)
    : repo_(repo), renderer_(), catalogue_(), tasks_(repo, renderer_), groups_(repo, renderer_) {}

json::array LocalTools::localTools() {
  // The schemas of group arguments list the current groups, so a stale registry would advertise
  // old ids.
  repo_.loadGroups();
  return catalogue_.tools();
}

ToolReply LocalTools::callTool(const std::string& name, const json::object& arguments) {
  // Another program may have changed the groups since the last call.
  repo_.loadGroups();

  struct Entry {
    std::string_view name;
    // A plain function pointer is enough because the lambdas capture nothing and receive the
    // object as `t`; this also lets the table be constexpr.
    ToolReply (*run)(LocalTools&, const json::object&);
  };
  // Keep the size in step with the entries: too small does not compile, too large leaves entries
  // with an empty name and a null function.
  static constexpr std::array<Entry, 13> handlers = {{
      {"murvel_overview", [](LocalTools& t, const json::object& a) { return t.tasks_.overview(a); }},
      {"list_tasks", [](LocalTools& t, const json::object& a) { return t.tasks_.listTasks(a); }},
      {"add_task", [](LocalTools& t, const json::object& a) { return t.tasks_.addTask(a); }},
      {"update_task", [](LocalTools& t, const json::object& a) { return t.tasks_.updateTask(a); }},
      {"due_tasks", [](LocalTools& t, const json::object& a) { return t.tasks_.dueTasks(a); }},
      {"complete_task", [](LocalTools& t, const json::object& a) { return t.tasks_.completeTask(a); }},
      {"reopen_task", [](LocalTools& t, const json::object& a) { return t.tasks_.reopenTask(a); }},
      {"delete_task", [](LocalTools& t, const json::object& a) { return t.tasks_.deleteTask(a); }},
      {"export_tasks", [](LocalTools& t, const json::object& a) { return t.groups_.exportTasks(a); }},
      {"list_groups", [](LocalTools& t, const json::object& a) { return t.groups_.listGroups(a); }},
      {"add_group", [](LocalTools& t, const json::object& a) { return t.groups_.addGroup(a); }},
      {"rename_group", [](LocalTools& t, const json::object& a) { return t.groups_.renameGroup(a); }},
      {"delete_group", [](LocalTools& t, const json::object& a) { return t.groups_.deleteGroup(a); }},
  }};
  for (const Entry& entry : handlers) {
    if (entry.name == name) return entry.run(*this, arguments);
  }
  throw ToolError("Неизвестный инструмент " + name);
}

}  // namespace murvel
