/*
 * Answers the JSON-RPC messages of an MCP client. A parsed message enters through handle(), which
 * first looks for an id, then picks the answer by method name and wraps it in an envelope carrying
 * that id. Tool listing and tool calls go on to the tool provider, while the handshake, ping and
 * the empty lists are answered here. The parse and internal error replies are built apart from
 * that path, for failures in which handle() produced no reply.
 */
#include "mcp/Dispatch.h"

#include "core/model/TaskGroups.h"
#include "core/text/JsonLenient.h"
#include "tools/ToolCall.h"

namespace murvel {

namespace {

// Used only when the client names no version in its initialize request.
constexpr const char* kDefaultProtocolVersion = "2025-06-18";

// What the assistant is told at the handshake. The default groups are named from the registry's
// defaults, so that the text never promises a group that a fresh task file does not have.
std::string instructions() {
  // Builds a list such as "a («A»), b («B»)": the id comes first, since that is what tells groups
  // apart, then the title in quotes.
  std::string defaults;
  for (const TaskGroup& group : TaskGroups::defaults()) {
    if (!defaults.empty()) defaults += ", ";
    defaults += group.id + " («" + group.title + "»)";
  }
  return "Murvel хранит личные задачи владельца по группам дел (вкладкам): по умолчанию " + defaults +
         "; владелец может добавлять свои группы (list_groups, add_group). У задач есть срок (deadline). "
         "Изменения сразу видны владельцу: если установлен murvel_desktop — в его окне и значке в трее, "
         "иначе — в команде murvel.";
}

}  // namespace

json::object Dispatcher::reply(const json::value& id, json::object result) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

json::object Dispatcher::replyError(const json::value& id, int code, const std::string& message) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", json::object{{"code", code}, {"message", message}}}};
}

// Text that could not be parsed has no readable id, so the reply carries a null one, as JSON-RPC
// asks.
json::object Dispatcher::parseErrorReply() { return replyError(nullptr, -32700, "Parse error"); }

// For a failure while handling a message that did parse: the error goes back under the message's
// own id, and a message without one still gets no reply.
std::optional<json::object> Dispatcher::internalErrorReply(const json::object& message) {
  const json::value* id = requestId(message);
  if (id == nullptr) return std::nullopt;
  return replyError(*id, -32603, "Internal error");
}

json::object Dispatcher::internalErrorReply() { return replyError(nullptr, -32603, "Internal error"); }

// A missing id and a null id are treated alike, as a message that expects no answer. The result
// points into the message, so it is valid only as long as the message is.
const json::value* Dispatcher::requestId(const json::object& message) {
  const json::value* id = message.if_contains("id");
  return id == nullptr || id->is_null() ? nullptr : id;
}

std::optional<Reply> Dispatcher::handle(const json::object& message) {
  const json::value* id = requestId(message);
  // Leaves before the method is even read, so a notification has no effect here: a tools/call
  // without an id runs no tool.
  if (id == nullptr) return std::nullopt;

  const std::string method = json::optString(message, "method").value_or("");
  // Static, so that the reference below stays valid when the request has no params object.
  static const json::object noParams;
  const json::object* paramsPtr = json::optObject(message, "params");
  const json::object& params = paramsPtr != nullptr ? *paramsPtr : noParams;

  if (method == "initialize") return reply(*id, initializeResult(params));
  if (method == "ping") return reply(*id, {});
  if (method == "tools/list") return reply(*id, {{"tools", tools_.tools()}});
  // A tool call yields a ToolResult and not a JSON object, so it is put into the Reply directly
  // instead of through reply().
  if (method == "tools/call") return Reply(*id, callTool(params));
  // The handshake announces tools only, yet a client that asks for resources or prompts gets an
  // empty list rather than "Method not found".
  if (method == "resources/list") return reply(*id, {{"resources", json::array{}}});
  if (method == "prompts/list") return reply(*id, {{"prompts", json::array{}}});
  return replyError(*id, -32601, "Method not found: " + method);
}

// The client's protocol version is echoed back as it came, without comparing it with the default.
json::object Dispatcher::initializeResult(const json::object& params) const {
  return {
      {"protocolVersion", json::optString(params, "protocolVersion").value_or(kDefaultProtocolVersion)},
      {"capabilities", json::object{{"tools", json::object{{"listChanged", false}}}}},
      {"serverInfo", json::object{{"name", "murvel"}, {"title", "Murvel"}, {"version", kServerVersion}}},
      {"instructions", instructions()},
  };
}

// A call without a name goes on with an empty one and a call without arguments with an empty
// object, leaving runTool() to answer for both.
ToolResult Dispatcher::callTool(const json::object& params) {
  const std::string name = json::optString(params, "name").value_or("");
  static const json::object noArguments;
  const json::object* argumentsPtr = json::optObject(params, "arguments");
  const json::object& arguments = argumentsPtr != nullptr ? *argumentsPtr : noArguments;
  // A tool's failure is its result, never a protocol error.
  return runTool(tools_, name, arguments);
}

}  // namespace murvel
