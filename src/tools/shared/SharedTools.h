// The eight tools over tasks shared with friends through the remote service. They keep nothing
// between calls: each call reads the saved account, makes its own client and starts from a full
// synchronisation.
#pragma once

#include <filesystem>
#include <utility>

#include "core/remote/MurvelAPI.h"
#include "core/text/Json.h"
#include "tools/ToolReply.h"
#include "tools/shared/SharedToolTable.h"

namespace murvel {

class SharedTools {
 public:
  /// dataDirectory holds the saved account ("account.json").
  explicit SharedTools(std::filesystem::path dataDirectory);

  /// Runs one shared tool. Without a saved account every tool fails with the sign-in ToolError
  /// before anything else, and nothing reaches the network. Errors of the remote client
  /// (RemoteError, or a file error while uploading or saving) pass through unchanged.
  ToolReply run(const SharedToolEntry& tool, const json::object& arguments);

  /// Watches the file transfers of the calls made afterwards (none by default).
  void onTransferProgress(MurvelAPI::ProgressHandler handler) { progress_ = std::move(handler); }

 private:
  std::filesystem::path dataDirectory_;
  MurvelAPI::ProgressHandler progress_;
};

}  // namespace murvel
