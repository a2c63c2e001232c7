// Attachment metadata and the checks around a transfer. The bytes themselves are moved by the
// HTTP layer into a local temporary file; here they are stored under a random id with their
// row, or opened for a party of the task.
#include "server/service/RecordBuilder.h"
#include "server/service/Service.h"
#include "server/service/ServiceError.h"
#include "server/service/ServiceText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace murvel::server {

namespace {

const char* const fileNotFound = "Файл не найден";

}  // namespace

std::string Service::checkUpload(std::int64_t user, const std::string& taskId, std::string_view name) {
  std::string plain = checkedFileName(name);
  store_.read([&](StoreTx& tx) {
    if (partyTask(tx, user, taskId).deleted) throw ServiceError(409, "Задача удалена");
  });
  return plain;
}

RemoteAttachment Service::commitUpload(std::int64_t user, const std::string& taskId, std::string_view name,
                                       std::string_view mime, const std::filesystem::path& temp, std::int64_t size) {
  if (!files_.isTemp(temp)) throw std::invalid_argument("commitUpload: not a temporary file of the attachment store");
  // The temporary file is ours from here on: whatever happens, it does not stay behind.
  struct RemoveTemp {
    const std::filesystem::path& path;
    ~RemoveTemp() {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  } removeTemp{temp};
  const std::string plain = checkUpload(user, taskId, name);
  if (size < 0 || size > Api::maxUploadSize) throw ServiceError(413, "Файл больше 100 МБ");
  AttachmentRow row{newObjectId(), taskId, plain, size, checkedMime(mime, plain), user, nowText(), 0};
  const auto incoming = files_.receive(store_, temp, row.id);
  RemoteAttachment reply;
  change([&](StoreTx& tx) -> Changed {
    TaskRow task = partyTask(tx, user, taskId);
    if (task.deleted) throw ServiceError(409, "Задача удалена");
    row.seq = tx.nextSeq();
    task.seq = row.seq;
    task.updated_at = row.created_at;
    tx.updateTask(task);
    tx.insertAttachment(row);
    incoming->join(tx);
    tx.insertHistory(HistoryRow{row.seq, task.id, user, "файл", plain, row.created_at});
    reply = RecordBuilder(tx, user).attachment(row);
    return Changed{{task.creator, task.assignee}, row.seq};
  });
  incoming->keep();
  return reply;
}

Download Service::openDownload(std::int64_t user, const std::string& attachmentId) {
  std::optional<Download> download;
  store_.read([&](StoreTx& tx) {
    const auto row = isObjectId(attachmentId) ? tx.attachment(attachmentId) : std::nullopt;
    if (!row) return;
    const auto task = tx.task(row->taskId);
    if (!task || (task->creator != user && task->assignee != user)) return;
    // Opened in the snapshot that found the row: a content kept in the database is read there.
    const int fd = files_.open(tx, row->id);
    if (fd >= 0) download.emplace(fd, 0, row->name, row->mime);
  });
  if (!download) throw ServiceError(404, fileNotFound);
  struct stat info {};
  if (::fstat(download->fd(), &info) != 0) throw std::system_error(errno, std::generic_category(), "fstat attachment");
  return Download(download->release(), info.st_size, download->name(), download->mime());
}

}  // namespace murvel::server
