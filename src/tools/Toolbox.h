// Both tool families behind the one interface the protocol layer talks to.
#pragma once

#include "tools/ToolProvider.h"
#include "tools/local/LocalTools.h"
#include "tools/shared/SharedTools.h"

namespace murvel {

class Toolbox final : public ToolProvider {
 public:
  explicit Toolbox(TaskRepository& repo) : local_(repo), shared_(repo.directory()) {}

  json::array localTools() override { return local_.localTools(); }
  json::array sharedTools() override { return shared_.sharedTools(); }
  bool isSharedTool(std::string_view name) const override { return SharedTools::isSharedTool(name); }
  ToolReply callTool(const std::string& name, const json::object& arguments) override {
    return local_.callTool(name, arguments);
  }
  ToolReply callSharedTool(const std::string& name, const json::object& arguments) override {
    return shared_.callSharedTool(name, arguments);
  }
  /// Watches the file transfers of the shared tools called afterwards.
  void onTransferProgress(MurvelAPI::ProgressHandler handler) { shared_.onTransferProgress(std::move(handler)); }

 private:
  LocalTools local_;
  SharedTools shared_;
};

}  // namespace murvel
