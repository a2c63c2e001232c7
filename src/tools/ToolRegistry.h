// Both tool families behind the one interface the protocol layer talks to: the catalogue in
// table order, and each call routed by name to its entry.
//
// The local tools are built when the first call needs them. The initialize reply needs none of
// them, and building them (the ICU formatters) would otherwise be most of the server's start-up;
// building inside the call also makes a failure to build that call's error result.
#pragma once

#include <optional>

#include "core/store/TaskRepository.h"
#include "tools/ToolProvider.h"
#include "tools/local/LocalTools.h"
#include "tools/shared/SharedTools.h"

namespace murvel {

class ToolRegistry final : public ToolProvider {
 public:
  /// The tools over `repo`'s task file, at its clock, and the sign-in saved beside it.
  explicit ToolRegistry(TaskRepository& repo);

  /// Re-reads the task file first, so that groups another program added since the last call
  /// are listed.
  json::array tools() override;
  /// A name no tool has fails with "Неизвестный инструмент " + name.
  ToolReply call(const std::string& name, const json::object& arguments) override;

  /// Watches the file transfers of the shared tools called afterwards.
  void onTransferProgress(MurvelAPI::ProgressHandler handler) { shared_.onTransferProgress(std::move(handler)); }

 private:
  TaskRepository& repo_;
  std::optional<LocalTools> local_;
  SharedTools shared_;
};

}  // namespace murvel
