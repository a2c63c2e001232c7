#include "server/service/FolderAttachments.h"

#include "server/service/Backup.h"
#include "server/service/LargeObjectAttachments.h"
#include "server/store/OpenStore.h"

#include <unordered_set>

namespace murvel::server {

namespace {

class IncomingFile final : public AttachmentStore::Incoming {
 public:
  // The commit guard is held from the rename until the row is committed or the file removed:
  // in between the file has no row and would look like an orphan to the sweep.
  IncomingFile(const AttachmentFolder& folder, const std::filesystem::path& temp, const std::string& id)
      : folder_(folder), id_(id), committing_(folder.holdForCommit()) {
    folder_.commit(temp, id_);
  }
  ~IncomingFile() override {
    if (!kept_) folder_.remove(id_);
  }
  void join(StoreTx&) override {}
  void keep() override { kept_ = true; }

 private:
  const AttachmentFolder& folder_;
  std::string id_;
  std::shared_lock<std::shared_mutex> committing_;
  bool kept_ = false;
};

}  // namespace

std::unique_ptr<AttachmentStore::Incoming> FolderAttachments::receive(ServiceStore&, const std::filesystem::path& temp,
                                                                      const std::string& id) {
  return std::make_unique<IncomingFile>(folder_, temp, id);
}

int FolderAttachments::open(StoreTx&, const std::string& id) { return folder_.open(id); }

void FolderAttachments::removed(const std::vector<std::string>& ids) {
  for (const std::string& id : ids) folder_.remove(id);
}

ContentSweep FolderAttachments::sweep(ServiceStore& store, std::chrono::seconds grace) {
  // No upload can be between its rename and its commit while this runs, so the rows read below
  // name every committed file that is not an orphan. The lock is taken before the listing and
  // the write lock is never taken under it (an upload holds it while waiting for the writer).
  ContentSweep report;
  const auto sweeping = folder_.holdForSweep();
  const auto oldest = std::filesystem::file_time_type::clock::now() - grace;
  std::unordered_set<std::string> named;
  store.read([&](StoreTx& tx) {
    for (std::string& id : tx.attachmentIds()) named.insert(std::move(id));
  });
  for (const auto& entry : folder_.entries()) {
    if (entry.modified > oldest) continue;
    if (entry.id.empty()) {
      folder_.removeEntry(entry);
      ++report.temporaries;
    } else if (!named.contains(entry.id)) {
      folder_.removeEntry(entry);
      ++report.orphans;
    }
  }
  return report;
}

std::int64_t FolderAttachments::backup(ServiceStore& store, const std::filesystem::path& target) {
  return backupDataFolder(store, folder_, target).files;
}

std::unique_ptr<AttachmentStore> openAttachmentStore(const std::filesystem::path& dataDir, const std::string& database) {
  if (database.empty()) return std::make_unique<FolderAttachments>(dataDir / "attachments");
  return std::make_unique<LargeObjectAttachments>(dataDir / "spool", dataDir / "attachments");
}

}  // namespace murvel::server
