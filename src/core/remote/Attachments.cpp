// Files to and from shared tasks: upload of a file's raw bytes, download streamed to disk and
// moved into place under a free name, and content types by extension.
#include "core/remote/CurlRequest.h"
#include "core/remote/DownloadName.h"
#include "core/remote/MurvelAPI.h"
#include "core/store/Files.h"
#include "core/store/Paths.h"
#include "core/store/SystemError.h"
#include "core/text/PercentEncoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace murvel {

namespace {

[[noreturn]] void fail(const std::string& what) { throwSystemError(errno, what); }

// Reads at most `limit` bytes of something that is not a regular file (a pipe, a device).
std::string readUpTo(int fd, std::int64_t limit, const std::filesystem::path& path) {
  std::string bytes;
  std::size_t filled = 0;
  while (static_cast<std::int64_t>(filled) < limit) {
    if (filled == bytes.size())
      bytes.resize(std::min<std::size_t>(bytes.size() * 2 + 65536, static_cast<std::size_t>(limit)));
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot read " + path.string());
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

// The body of one download on its way to disk: a hidden file in the target folder, made when the
// first byte of a good reply arrives, removed unless it was moved into place.
class PartialDownload {
 public:
  explicit PartialDownload(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~PartialDownload() {
    if (!file_.path.empty()) ::unlink(file_.path.c_str());
  }
  PartialDownload(const PartialDownload&) = delete;
  PartialDownload& operator=(const PartialDownload&) = delete;

  void write(std::string_view bytes) {
    open();
    writeAll(file_.fd.get(), bytes, "cannot write the downloaded file");
  }

  // Moves the file to the first free name of the numbered series and returns where it went.
  std::filesystem::path keepAs(const std::string& name) {
    open();
    if (::fsync(file_.fd.get()) != 0) fail("cannot write " + file_.path.string());
    if (::close(file_.fd.release()) != 0) fail("cannot write " + file_.path.string());
    for (int n = 1; n <= 100000; ++n) {
      std::filesystem::path candidate = folder_ / numberedFileName(name, n);
      if (renameNoReplace(file_.path, candidate)) {
        file_.path.clear();
        syncDirectory(folder_);
        return candidate;
      }
    }
    errno = EEXIST;
    fail("no free name for " + name + " in " + folder_.string());
  }

 private:
  void open() {
    if (file_.fd) return;
    std::filesystem::create_directories(folder_);
    file_ = createUniqueFile(folder_, "download", 0666);
  }

  std::filesystem::path folder_;
  UniqueFile file_;
};

// The reports of one transfer to the client's progress handler, if it has one: updates while bytes
// move, and the finished report when this goes out of scope, however the transfer ended.
class ProgressReport {
 public:
  ProgressReport(MurvelAPI::ProgressHandler handler, std::string name, bool upload, std::int64_t total)
      : handler_(std::move(handler)) {
    state_.name = std::move(name);
    state_.upload = upload;
    state_.total = total;
  }
  ~ProgressReport() {
    if (!handler_) return;
    state_.finished = true;
    try {
      handler_(state_);
    } catch (...) {
      // The transfer's own outcome is what the caller gets.
    }
  }
  ProgressReport(const ProgressReport&) = delete;
  ProgressReport& operator=(const ProgressReport&) = delete;

  void watch(CurlRequest& request) {
    if (!handler_) return;
    const auto direction = state_.upload ? CurlRequest::Direction::upload : CurlRequest::Direction::download;
    request.onProgress(direction, [this](std::int64_t done, std::int64_t total) {
      state_.done = done;
      if (state_.total <= 0) state_.total = total;  // a size known beforehand is the file's
      handler_(state_);
    });
  }
  // The transfer went through with this many bytes.
  void completed(std::int64_t bytes) { state_.done = bytes; }

 private:
  MurvelAPI::ProgressHandler handler_;
  MurvelAPI::TransferProgress state_;
};

}  // namespace

void MurvelAPI::upload(const std::string& taskID, const std::filesystem::path& fileURL) {
  UniqueFd fd(::open(fileURL.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) fail("cannot open " + fileURL.string());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) fail("cannot read " + fileURL.string());
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    fail("cannot read " + fileURL.string());
  }
  // A regular file is streamed from disk; anything else is read first, but never past the limit.
  const bool regular = S_ISREG(st.st_mode);
  std::string bytes = regular ? std::string() : readUpTo(fd.get(), maxUploadSize + 1, fileURL);
  const std::int64_t size = regular ? static_cast<std::int64_t>(st.st_size) : static_cast<std::int64_t>(bytes.size());
  if (size > maxUploadSize) throw RemoteError(413, "Файл больше 100 МБ");

  const std::string name = text::percentEncode(fileURL.filename().string(), "-._~!$'()*,;:/@");
  const auto r = request("POST", "/tasks/" + text::pathSegment(taskID) + "/attachments?name=" + name);
  r->header("Content-Type: " + mime(fileURL));
  if (regular) {
    r->bodyFrom(fd.get(), size);
  } else {
    r->body(std::move(bytes));
  }
  r->idleTimeout(timeouts_.transfer);
  ProgressReport report(progressHandler(), fileURL.filename().string(), true, size);
  report.watch(*r);
  send(*r);
  report.completed(size);
}

std::filesystem::path MurvelAPI::download(const RemoteAttachment& attachment,
                                          const std::optional<std::filesystem::path>& folder) {
  const auto r = request("GET", "/attachments/" + text::pathSegment(attachment.id));
  r->idleTimeout(timeouts_.transfer);
  PartialDownload file(folder ? *folder : paths::downloadsDirectory());
  ProgressReport report(progressHandler(), safeFileName(attachment.name), false, attachment.size);
  report.watch(*r);
  std::int64_t received = 0;
  // The body of a refused reply is not wanted: the transfer stops at its first byte.
  r->onBody([&file, &received](long status, std::string_view bytes) {
    if (status < 200 || status > 299) return false;
    file.write(bytes);
    received += static_cast<std::int64_t>(bytes.size());
    return true;
  });
  const CurlRequest::Outcome outcome = r->perform();
  const bool good = outcome.status >= 200 && outcome.status <= 299;
  if (outcome.code != CURLE_OK && !outcome.stopped) throw RemoteError(0, "Не удалось скачать: " + outcome.error);
  if (!good) {
    throw RemoteError(static_cast<int>(outcome.status), "Файл недоступен (" + std::to_string(outcome.status) + ")");
  }
  std::filesystem::path saved = file.keepAs(safeFileName(attachment.name));
  report.completed(received);
  return saved;
}

std::string MurvelAPI::mime(const std::filesystem::path& fileURL) {
  std::string extension = fileURL.filename().extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {"pdf", "application/pdf"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"txt", "text/plain; charset=utf-8"},
      {"md", "text/plain; charset=utf-8"},
      {"csv", "text/csv"},
      {"json", "application/json"},
      {"zip", "application/zip"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
  };
  for (const auto& [known, type] : types) {
    if (extension == known) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace murvel
