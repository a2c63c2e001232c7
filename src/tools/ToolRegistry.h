// Both tool families behind the one interface the protocol layer talks to: the catalogue in
// table order, and each call routed by name to its entry.
//
// The local tools are built when the first call needs them. The initialize reply needs none of
// them, and building them (the ICU formatters) would otherwise be most of the server's start-up;
// building inside the call also makes a failure to build that call's error result.
#pragma once

#include <map>
#include <optional>
#include <string_view>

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

  /// Replies whose text is made quoted as well (ToolReply::quotedText) carry it only so, with an
  /// empty `text`: for a server that writes nothing but the quoted form.
  void quotedTextOnly() {
    plainText_ = false;
    if (local_) local_->listings.setPlainText(false);
  }

  /// Watches the file transfers of the shared tools called afterwards.
  void onTransferProgress(MurvelAPI::ProgressHandler handler) { shared_.onTransferProgress(std::move(handler)); }

 private:
  /// Whether the local tool changes nothing, as its descriptor says; asked once a tool.
  bool readsOnly(const LocalToolEntry& tool);

  TaskRepository& repo_;
  std::optional<LocalTools> local_;
  bool plainText_ = true;
  std::map<std::string_view, bool> readOnly_;
  SharedTools shared_;
};

}  // namespace murvel
