// The error by which a tool reports a failure meant for the assistant.
#pragma once

#include <stdexcept>
#include <string>

namespace murvel {

/// Its message is shown to the assistant as the text of an error result, as it stands.
class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

}  // namespace murvel
