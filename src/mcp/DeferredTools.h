// The tools, built when the first request that needs them arrives. The initialize reply needs
// none of them, and building them (the ICU formatters, the catalogues) would otherwise be most of
// the server's start-up.
#pragma once

#include "core/store/TaskRepository.h"
#include "tools/Toolbox.h"

#include <optional>

namespace murvel {

class DeferredTools final : public ToolProvider {
 public:
  explicit DeferredTools(TaskRepository& repo) : repo_(repo) {}

  json::array localTools() override { return tools().localTools(); }
  json::array sharedTools() override { return tools().sharedTools(); }
  bool isSharedTool(std::string_view name) const override { return SharedTools::isSharedTool(name); }
  ToolReply callTool(const std::string& name, const json::object& arguments) override {
    return tools().callTool(name, arguments);
  }
  ToolReply callSharedTool(const std::string& name, const json::object& arguments) override {
    return tools().callSharedTool(name, arguments);
  }

 private:
  Toolbox& tools() {
    if (!tools_) tools_.emplace(repo_);
    return *tools_;
  }

  TaskRepository& repo_;
  std::optional<Toolbox> tools_;
};

}  // namespace murvel
