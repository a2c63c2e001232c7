#include "tools/ToolCall.h"

#include "tools/ToolError.h"

#include <exception>

namespace murvel {

ToolResult runTool(ToolProvider& tools, const std::string& name, const json::object& arguments) {
  try {
    return {tools.isSharedTool(name) ? tools.callSharedTool(name, arguments) : tools.callTool(name, arguments), false};
  } catch (const ToolError& e) {
    return {e.message(), true};
  } catch (const std::exception& e) {
    return {e.what(), true};
  } catch (...) {
    return {"Неизвестная ошибка", true};
  }
}

}  // namespace murvel
