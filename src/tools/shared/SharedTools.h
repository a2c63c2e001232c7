// The eight tools over tasks shared with friends through the remote service.
#pragma once

#include "core/text/Json.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace murvel {

class SharedTools {
 public:
  /// dataDirectory holds the saved account.
  explicit SharedTools(std::filesystem::path dataDirectory);

  json::array sharedTools() const;
  static const std::vector<std::string>& sharedToolNames();
  static bool isSharedTool(std::string_view name);

  std::string callSharedTool(const std::string& name, const json::object& arguments);

 private:
  std::filesystem::path dataDirectory_;
};

}  // namespace murvel
