/*
 * Runs a single HTTP transfer on a curl easy handle and reports how it ended. The constructor sets
 * the fixed options, the setters gather headers, body, limits and handlers, and perform() adds the
 * options that depend on method and body, then blocks until curl is done. Meanwhile curl calls the
 * static functions write, read, seek and progress with the object as user data; they leave their
 * verdict in stopped_ and failure_, which perform() reads afterwards. curl holds raw pointers to
 * the object, its error buffer and its body, so all setters belong before perform() and the object
 * must outlive it.
 */
#include "core/remote/CurlRequest.h"

#include "core/remote/CurlLibrary.h"
#include "core/store/SystemError.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <system_error>

namespace murvel {

namespace {

CURL* newEasyHandle() {
  CURL* easy = curl().easy_init();
  if (easy == nullptr) throw std::runtime_error("libcurl: cannot create a transfer");
  return easy;
}

// easy_setopt is variadic and converts nothing, so the argument must already have the width the
// option expects: long for numbers (hence 1L, not 1) and curl_off_t for the _LARGE options.
template <class T>
void set(CURL* easy, CURLoption option, T value) {
  const CURLcode code = curl().easy_setopt(easy, option, value);
  if (code != CURLE_OK) throw std::runtime_error(std::string("libcurl: ") + curl().easy_strerror(code));
}

// Rounds up and never returns less than 1, because curl takes a low-speed time of 0 as "no limit":
// 1500 ms gives 2, 200 ms gives 1, and 0 gives 1.
long wholeSeconds(std::chrono::milliseconds limit) {
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(limit).count();
  return seconds < 1 ? 1L : static_cast<long>(seconds);
}

}  // namespace

CurlRequest::CurlRequest(const std::string& url, const std::string& method)
    : headers_(nullptr, curl().slist_free_all), easy_(newEasyHandle(), curl().easy_cleanup), method_(method) {
  CURL* e = easy_.get();
  set(e, CURLOPT_URL, url.c_str());
  set(e, CURLOPT_NOSIGNAL, 1L);  // many threads may run requests; no SIGALRM for DNS timeouts
  set(e, CURLOPT_ERRORBUFFER, errorBuffer_);
  set(e, CURLOPT_PROTOCOLS_STR, "http,https");
  set(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(e, CURLOPT_FOLLOWLOCATION, 1L);
  set(e, CURLOPT_MAXREDIRS, 10L);
  // Ids are percent-encoded where "." or ".." could climb the path; what remains goes as it is.
  set(e, CURLOPT_PATH_AS_IS, 1L);
  set(e, CURLOPT_SSL_VERIFYPEER, 1L);
  set(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // A service with a certificate from a private authority: trusted the way OpenSSL's own tools
  // trust it, through SSL_CERT_FILE and SSL_CERT_DIR (curl compiles its own bundle in instead).
  if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') set(e, CURLOPT_CAINFO, file);
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr && *dir != '\0') set(e, CURLOPT_CAPATH, dir);
  set(e, CURLOPT_WRITEFUNCTION, &CurlRequest::write);
  set(e, CURLOPT_WRITEDATA, this);
  // A name with nothing after the colon makes curl drop its own header; a later line with a value,
  // such as the "Accept" of listen(), is still sent.
  header("Accept:");
  header("Expect:");
}

CurlRequest::~CurlRequest() = default;

void CurlRequest::header(const std::string& line) {
  curl_slist* head = curl().slist_append(headers_.get(), line.c_str());
  // A failed append leaves the old list as it was, still owned by headers_.
  if (head == nullptr) throw std::bad_alloc();
  // The head changes only with the first line; later appends return the same pointer. Resetting to
  // that same pointer would free the list still in use.
  if (head != headers_.get()) {
    (void)headers_.release();
    headers_.reset(head);
  }
}

// curl is given the address of body_, not a copy, so the bytes must stay unchanged until perform()
// returns.
void CurlRequest::body(std::string bytes) {
  hasBody_ = true;
  body_ = std::move(bytes);
}

// The descriptor remains the caller's and must stay open until perform() returns; nothing here
// closes it. The start position is kept because curl counts offsets from the body's first byte:
// with a start of 100, a rewind to 0 goes to file position 100. If body() was called too, the
// descriptor wins.
void CurlRequest::bodyFrom(int fd, std::int64_t size) {
  hasBody_ = true;
  bodyFd_ = fd;
  bodyStart_ = ::lseek(fd, 0, SEEK_CUR);
  bodySize_ = bodyLeft_ = size;
}

// To curl, 0 means its built-in connect limit, not an immediate timeout.
void CurlRequest::connectTimeout(std::chrono::milliseconds limit) {
  set(easy_.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limit.count()));
}

// Here 0 means no limit at all.
void CurlRequest::totalTimeout(std::chrono::milliseconds limit) {
  set(easy_.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
}

void CurlRequest::idleTimeout(std::chrono::milliseconds limit) {
  // curl measures the speed once a second: less than one byte a second for the whole period.
  set(easy_.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(easy_.get(), CURLOPT_LOW_SPEED_TIME, wholeSeconds(limit));
}

// Once a handler is set, write() passes it every piece and collected() stays empty.
void CurlRequest::onBody(BodyHandler handler) { handler_ = std::move(handler); }

// The token is polled from progress(), which curl also calls about once a second while no bytes
// move, so an idle transfer can be stopped too.
void CurlRequest::stopWhen(std::stop_token stop) {
  stop_ = std::move(stop);
  watchProgress();
}

void CurlRequest::onProgress(Direction direction, ProgressHandler handler) {
  progressDirection_ = direction;
  progress_ = std::move(handler);
  watchProgress();
}

// curl leaves the progress callback alone until CURLOPT_NOPROGRESS is 0. stopWhen() and
// onProgress() share this one callback, so using both just sets the same options twice.
void CurlRequest::watchProgress() {
  set(easy_.get(), CURLOPT_XFERINFOFUNCTION, &CurlRequest::progress);
  set(easy_.get(), CURLOPT_XFERINFODATA, this);
  set(easy_.get(), CURLOPT_NOPROGRESS, 0L);
}

CurlRequest::Outcome CurlRequest::perform() {
  CURL* e = easy_.get();
  if (bodyFd_ >= 0) {
    set(e, CURLOPT_POST, 1L);
    set(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodySize_));
    set(e, CURLOPT_READFUNCTION, &CurlRequest::read);
    set(e, CURLOPT_READDATA, this);
    set(e, CURLOPT_SEEKFUNCTION, &CurlRequest::seek);
    set(e, CURLOPT_SEEKDATA, this);
  } else if (hasBody_) {
    set(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    set(e, CURLOPT_POSTFIELDS, body_.data());
  } else if (method_ == "POST") {
    // A POST without a body still says "Content-Length: 0"; curl's form type is suppressed below.
    set(e, CURLOPT_POSTFIELDSIZE, 0L);
    set(e, CURLOPT_POSTFIELDS, "");
  } else {
    set(e, CURLOPT_HTTPGET, 1L);
  }
  // This replaces only the method's name; the branch above decides how the request is carried out.
  // A PATCH with a body runs as a POST named PATCH, a DELETE without one as a GET named DELETE.
  if (method_ != "GET" && method_ != "POST") set(e, CURLOPT_CUSTOMREQUEST, method_.c_str());
  if (!hasBody_) header("Content-Type:");
  set(e, CURLOPT_HTTPHEADER, headers_.get());

  Outcome outcome;
  outcome.code = curl().easy_perform(e);
  // Comes before curl's own result, which would only say that a callback aborted the transfer and
  // hide the cause.
  if (failure_) std::rethrow_exception(failure_);
  // Asked for even after a failure: a transfer cut off within the body already has its status, and
  // listen() relies on it.
  curl().easy_getinfo(e, CURLINFO_RESPONSE_CODE, &outcome.status);
  outcome.stopped = stopped_;
  // A stopped transfer carries an error code as well, so a caller that can stop one has to look at
  // `stopped` before `code`. Not every failure fills the buffer, hence the generic text as a
  // fallback.
  if (outcome.code != CURLE_OK)
    outcome.error = errorBuffer_[0] != '\0' ? errorBuffer_ : curl().easy_strerror(outcome.code);
  return outcome;
}

std::size_t CurlRequest::write(char* data, std::size_t size, std::size_t count, void* self) {
  auto* r = static_cast<CurlRequest*>(self);
  const std::size_t n = size * count;
  try {
    if (!r->handler_) {
      r->collected_.append(data, n);
      return n;
    }
    long status = 0;
    curl().easy_getinfo(r->easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    if (r->handler_(status, std::string_view(data, n))) return n;
    r->stopped_ = true;
  } catch (...) {
    r->failure_ = std::current_exception();
  }
  return 0;  // anything but n makes curl abort the transfer
}

std::size_t CurlRequest::read(char* data, std::size_t size, std::size_t count, void* self) {
  auto* r = static_cast<CurlRequest*>(self);
  std::size_t wanted = size * count;
  // Keeps to the announced size even if the file has grown: with 10 bytes left and room for 65536,
  // only 10 are read. The next call then returns 0, which is curl's end of body.
  if (static_cast<std::int64_t>(wanted) > r->bodyLeft_) wanted = static_cast<std::size_t>(r->bodyLeft_);
  if (wanted == 0) return 0;
  for (;;) {
    const ssize_t n = ::read(r->bodyFd_, data, wanted);
    if (n >= 0) {
      r->bodyLeft_ -= n;
      return static_cast<std::size_t>(n);
    }
    if (errno == EINTR) continue;
    r->failure_ = std::make_exception_ptr(std::system_error(errno, systemCategory(), "cannot read the file to send"));
    return CURL_READFUNC_ABORT;
  }
}

int CurlRequest::seek(void* self, curl_off_t offset, int origin) {
  // curl rewinds the body when a redirect makes it send the request again.
  auto* r = static_cast<CurlRequest*>(self);
  if (origin != SEEK_SET || offset < 0 || offset > r->bodySize_) return CURL_SEEKFUNC_CANTSEEK;
  if (::lseek(r->bodyFd_, r->bodyStart_ + static_cast<off_t>(offset), SEEK_SET) < 0) return CURL_SEEKFUNC_FAIL;
  // Without this, read() would still count the bytes of the first attempt as sent and end the
  // repeated body too early.
  r->bodyLeft_ = r->bodySize_ - offset;
  return CURL_SEEKFUNC_OK;
}

int CurlRequest::progress(void* self, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                          curl_off_t uploaded) {
  auto* r = static_cast<CurlRequest*>(self);
  // The stop comes before the report, so the handler is not called again once a stop is seen. A
  // default-constructed token never requests one.
  if (r->stop_.stop_requested()) {
    r->stopped_ = true;
    return 1;
  }
  if (!r->progress_) return 0;
  try {
    if (r->progressDirection_ == Direction::upload) {
      r->progress_(uploaded, uploadTotal);
    } else {
      r->progress_(downloaded, downloadTotal);
    }
  } catch (...) {
    r->failure_ = std::current_exception();
    return 1;  // aborts the transfer
  }
  return 0;
}

}  // namespace murvel
