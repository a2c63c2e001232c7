#include "tools/local/LocalTools.h"

#include "tools/ToolError.h"

namespace murvel {

LocalTools::LocalTools(TaskRepository& repo) : repo_(repo) {}

json::array LocalTools::localTools() { return {}; }

std::string LocalTools::callTool(const std::string& name, const json::object&) {
  throw ToolError("Неизвестный инструмент " + name);
}

}  // namespace murvel
