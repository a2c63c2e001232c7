/*
 * Turns a tool's reply, or whatever it throws, into one result value.
 */
#include "tools/ToolCall.h"

#include "tools/ToolError.h"

#include <exception>
#include <utility>

namespace murvel {

ToolResult runTool(ToolProvider& tools, const std::string& name, const json::object& arguments) {
  try {
    ToolReply reply = tools.call(name, arguments);
    return {std::move(reply.text), false, std::move(reply.structured), std::move(reply.quotedText)};
  } catch (const ToolError& e) {
    // ToolError is itself a std::exception, so this handler must stand before the general one to
    // be reached at all.
    return {e.message(), true, std::nullopt};
  } catch (const std::exception& e) {
    return {e.what(), true, std::nullopt};
  } catch (...) {
    return {"Неизвестная ошибка", true, std::nullopt};
  }
}

}  // namespace murvel
