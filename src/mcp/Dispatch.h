// JSON-RPC dispatch: one decoded message in, at most one reply object out.
#pragma once

#include "MurvelVersion.h"
#include "core/text/Json.h"
#include "mcp/Reply.h"
#include "tools/ToolProvider.h"

#include <optional>
#include <string>

namespace murvel {

inline constexpr std::string_view kServerVersion = version;

class Dispatcher {
 public:
  explicit Dispatcher(ToolProvider& tools) : tools_(tools) {}

  /// Runs one message. A request (an "id" that is present and not null) gets exactly one
  /// reply; anything else gets none.
  std::optional<Reply> handle(const json::object& message);

  static json::object reply(const json::value& id, json::object result);
  static json::object replyError(const json::value& id, int code, const std::string& message);
  /// The reply to a line that is not a JSON object or array.
  static json::object parseErrorReply();
  /// The reply to a message whose handling failed outside any tool (-32603 "Internal error"
  /// with its id); nothing for a notification.
  static std::optional<json::object> internalErrorReply(const json::object& message);
  /// The same for a line that failed before any message in it could be read: "id" is null.
  static json::object internalErrorReply();

 private:
  /// The id of a request; nothing for a notification (no "id", or "id": null).
  static const json::value* requestId(const json::object& message);
  json::object initializeResult(const json::object& params) const;
  ToolResult callTool(const json::object& params);

  ToolProvider& tools_;
};

}  // namespace murvel
