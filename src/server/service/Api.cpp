/*
 * Carries the parts of the Api that need no request: the move-only owner of a download's
 * descriptor, the opening of the data folder, and the stock error replies. The folder is created
 * first and the ServiceApi is built over it afterwards. The stock replies all go through error(),
 * so they share one JSON shape.
 */
#include "server/service/Api.h"

#include "core/text/JsonWriters.h"
#include "server/service/ServiceApi.h"

#include <unistd.h>

#include <utility>

namespace murvel::server {

Download::Download(int fd, std::int64_t size, std::string name, std::string mime)
    : fd_(fd), size_(size), name_(std::move(name)), mime_(std::move(mime)) {}

Download::Download(Download&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      name_(std::move(other.name_)),
      mime_(std::move(other.mime_)) {}

Download& Download::operator=(Download&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // The source is left with -1, so its destructor closes nothing. Without the self check above,
    // a self-move would close the descriptor and then keep its dead number.
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    name_ = std::move(other.name_);
    mime_ = std::move(other.mime_);
  }
  return *this;
}

Download::~Download() {
  if (fd_ >= 0) ::close(fd_);
}

// Afterwards fd() is -1 and the destructor closes nothing; a second call returns -1.
int Download::release() { return std::exchange(fd_, -1); }

std::unique_ptr<Api> Api::open(const ApiOptions& options) {
  // A folder made here holds password hashes and everyone's files: nobody else needs to look in.
  // One the operator made keeps the permissions they chose.
  if (std::filesystem::create_directories(options.dataDir)) {
    std::filesystem::permissions(options.dataDir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
  }
  return std::make_unique<ServiceApi>(options);
}

std::size_t ApiReply::size() const {
  std::size_t total = body.size();
  // Summing both forms needs no test of which one is used: an empty body with pieces of 10 and 20
  // bytes gives 30.
  for (const std::string& piece : pieces) total += piece.size();
  return total;
}

ApiReply Api::error(unsigned status, std::string_view russianText) {
  return ApiReply{status, json::compact(json::object{{"error", russianText}}), 0, {}, {}};
}

ApiReply Api::passwordChecksBusy() {
  ApiReply r = error(503, "Сервер занят проверкой паролей. Попробуйте через несколько секунд");
  r.retryAfter = 5;
  return r;
}

ApiReply Api::unauthorized() { return error(401, "Войдите заново: сеанс не найден или завершён"); }

ApiReply Api::jsonTooLarge() { return error(413, "Запрос больше 1 МБ"); }

ApiReply Api::uploadTooLarge() { return error(413, "Файл больше 100 МБ"); }

}  // namespace murvel::server
