// The tool calls of the server made in this process, request line in and reply line out, on the
// task file of a data directory, in the zone kZone and with the clock standing still: what a
// pinned ToolSession answers, without a child process or a preloaded clock.
#pragma once

#include <boost/json.hpp>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/store/TaskRepository.h"
#include "mcp/Dispatch.h"
#include "mcp/LineLoop.h"
#include "support/TimeZones.h"
#include "support/ToolSession.h"
#include "tools/ToolRegistry.h"

namespace murvel::testing {

class InProcessSession {
 public:
  InProcessSession(const std::filesystem::path& dataDir, Instant now)
      : repo_(dataDir, [now] { return now; }), tools_(repo_), dispatcher_(tools_) {
    tools_.quotedTextOnly();  // as the server's main sets it
  }

  ToolResult call(const std::string& name, const boost::json::object& arguments = {}) {
    return toolResult(callResult(name, arguments));
  }

  /// The whole "result" of a tools/call: the content, "isError" and "structuredContent".
  boost::json::object callResult(const std::string& name, const boost::json::object& arguments = {}) {
    std::optional<std::string> line;
    handleLine(requestLine(nextId_++, "tools/call", toolCallParams(name, arguments)), dispatcher_,
               [&](const Reply& reply) { line = reply.compact(); });
    if (!line) throw std::runtime_error("no reply to " + name);
    // Read back as the host reads it, numbers included.
    return boost::json::parse(*line).at("result").as_object();
  }

 private:
  // First in, last out: the formatters take the zone when they are made.
  ScopedTimeZone zone_{kZone};
  TaskRepository repo_;
  ToolRegistry tools_;
  Dispatcher dispatcher_;
  int nextId_ = 1;
};

}  // namespace murvel::testing
