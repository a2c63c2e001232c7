// What the protocol layer needs from the tools: the catalogue and one entry point.
#pragma once

#include <string>

#include "core/text/Json.h"
#include "tools/ToolReply.h"

namespace murvel {

class ToolProvider {
 public:
  virtual ~ToolProvider() = default;

  /// Every descriptor, the local tools first, built afresh (they list the current groups).
  virtual json::array tools() = 0;

  /// Runs the tool `name` names; its reply, or an exception whose message is meant for the
  /// assistant.
  virtual ToolReply call(const std::string& name, const json::object& arguments) = 0;
};

}  // namespace murvel
