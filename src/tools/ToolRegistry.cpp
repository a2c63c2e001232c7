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
  if (!local_) local_.emplace(repo_).listings.setPlainText(plainText_);
  // Another program may have changed the groups since the last call.
  repo_.loadGroups();
  const LocalToolEntry* tool = findTool(localToolTable(), name);
  if (tool == nullptr) throw ToolError("Неизвестный инструмент " + name);
  // A change makes the kept listing parts stale: their memory is given back before the change
  // reads and writes the file, rather than held through it.
  if (!readsOnly(*tool)) local_->listings.release();
  return tool->run(*local_, arguments);
}

bool ToolRegistry::readsOnly(const LocalToolEntry& tool) {
  const auto [found, added] = readOnly_.try_emplace(tool.name, false);
  if (added) {
    const json::object descriptor = tool.describe(tool.name);
    const json::object* annotations = descriptor.at("annotations").if_object();
    const json::value* hint = annotations != nullptr ? annotations->if_contains("readOnlyHint") : nullptr;
    found->second = hint != nullptr && hint->is_bool() && hint->get_bool();
  }
  return found->second;
}

}  // namespace murvel
