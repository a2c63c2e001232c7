#include "tools/shared/SharedTools.h"

#include "tools/ToolError.h"

#include <algorithm>

namespace murvel {

SharedTools::SharedTools(std::filesystem::path dataDirectory) : dataDirectory_(std::move(dataDirectory)) {}

json::array SharedTools::sharedTools() const { return {}; }

const std::vector<std::string>& SharedTools::sharedToolNames() {
  static const std::vector<std::string> names;
  return names;
}

bool SharedTools::isSharedTool(std::string_view name) {
  const auto& names = sharedToolNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string SharedTools::callSharedTool(const std::string& name, const json::object&) {
  throw ToolError("Неизвестный инструмент " + name);
}

}  // namespace murvel
