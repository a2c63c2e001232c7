// Attachment contents as files of the data folder, for the embedded database: each upload's
// temporary is synced and renamed under its id before the row's transaction, and removed again
// if that transaction fails.
#pragma once

#include "server/service/AttachmentFolder.h"
#include "server/service/AttachmentStore.h"

namespace murvel::server {

class FolderAttachments final : public AttachmentStore {
 public:
  explicit FolderAttachments(std::filesystem::path dir) : folder_(std::move(dir)) {}

  std::filesystem::path newTemp() const override { return folder_.newTemp(); }
  bool isTemp(const std::filesystem::path& path) const override { return folder_.isTemp(path); }
  std::unique_ptr<Incoming> receive(ServiceStore& store, const std::filesystem::path& temp,
                                    const std::string& id) override;
  int open(StoreTx& tx, const std::string& id) override;
  void removed(const std::vector<std::string>& ids) override;
  ContentSweep sweep(ServiceStore& store, std::chrono::seconds grace) override;
  std::int64_t backup(ServiceStore& store, const std::filesystem::path& target) override;

 private:
  AttachmentFolder folder_;
};

}  // namespace murvel::server
