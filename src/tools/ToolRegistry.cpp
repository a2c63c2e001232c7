#include "tools/ToolRegistry.h"

#include "tools/ToolError.h"
#include "tools/local/LocalToolTable.h"
#include "tools/shared/SharedToolTable.h"

namespace murvel {

ToolRegistry::ToolRegistry(TaskRepository& repo) : repo_(repo), shared_(repo.directory()) {}

json::array ToolRegistry::tools() {
  repo_.loadGroups();
  json::array all;
  describeTools(localToolTable(), all);
  describeTools(sharedToolTable(), all);
  return all;
}

ToolReply ToolRegistry::call(const std::string& name, const json::object& arguments) {
  if (const SharedToolEntry* tool = findTool(sharedToolTable(), name)) return shared_.run(*tool, arguments);

  // Every other name goes the local way, an unknown one too, so that it is refused after the
  // same steps as ever.
  if (!local_) local_.emplace(repo_);
  // Another program may have changed the groups since the last call.
  repo_.loadGroups();
  const LocalToolEntry* tool = findTool(localToolTable(), name);
  if (tool == nullptr) throw ToolError("Неизвестный инструмент " + name);
  return tool->run(*local_, arguments);
}

}  // namespace murvel
