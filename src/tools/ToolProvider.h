// What the protocol layer needs from the tools: the two catalogues and the two entry points.
#pragma once

#include "core/text/Json.h"
#include "tools/ToolReply.h"

#include <string>
#include <string_view>

namespace murvel {

class ToolProvider {
 public:
  virtual ~ToolProvider() = default;

  /// Descriptors of the local tools, built afresh (they list the current groups).
  virtual json::array localTools() = 0;
  /// Descriptors of the shared-task tools.
  virtual json::array sharedTools() = 0;
  /// Whether a tool name belongs to the shared-task family.
  virtual bool isSharedTool(std::string_view name) const = 0;

  /// Run a tool; its reply, or an exception whose message is meant for the assistant.
  virtual ToolReply callTool(const std::string& name, const json::object& arguments) = 0;
  virtual ToolReply callSharedTool(const std::string& name, const json::object& arguments) = 0;
};

}  // namespace murvel
