// One HTTP request on its own libcurl easy handle, with RAII for the handle and the header list.
// Exceptions thrown by our body handlers never cross curl's C callbacks: the callback stores
// them, makes curl abort the transfer, and perform() throws them again afterwards.
#pragma once

#include <curl/curl.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace murvel {

class CurlRequest {
 public:
  /// Receives the reply body piece by piece with the status of the reply; returning false stops
  /// the transfer quietly (Outcome::stopped).
  using BodyHandler = std::function<bool(long status, std::string_view bytes)>;
  /// Told the bytes moved so far in one direction and the whole size (0 while unknown).
  using ProgressHandler = std::function<void(std::int64_t done, std::int64_t total)>;
  enum class Direction { upload, download };

  struct Outcome {
    CURLcode code = CURLE_OK;
    long status = 0;       // the HTTP status of the last reply; 0 when none arrived
    std::string error;     // curl's description of a failure
    bool stopped = false;  // the body handler or the stop token ended the transfer
  };

  /// Prepares method and address; curl's own "Accept", "Expect" and form "Content-Type" headers
  /// are suppressed, only http and https are spoken, TLS peers are verified (against SSL_CERT_FILE
  /// or SSL_CERT_DIR when set, else the system's store), no signals are used.
  CurlRequest(const std::string& url, const std::string& method);
  ~CurlRequest();
  CurlRequest(const CurlRequest&) = delete;
  CurlRequest& operator=(const CurlRequest&) = delete;

  /// Adds "Name: value" (replacing a header curl would send of its own).
  void header(const std::string& line);
  /// The request body, held in memory.
  void body(std::string bytes);
  /// The request body, streamed from `fd` (`size` bytes from its current position).
  void bodyFrom(int fd, std::int64_t size);
  /// Limits: to connect; for the whole request; for a time in which no byte moves.
  void connectTimeout(std::chrono::milliseconds limit);
  void totalTimeout(std::chrono::milliseconds limit);
  void idleTimeout(std::chrono::milliseconds limit);
  /// Where the reply body goes; by default it is collected and returned by perform().
  void onBody(BodyHandler handler);
  /// Ends the transfer soon after `stop` is requested (Outcome::stopped).
  void stopWhen(std::stop_token stop);
  /// Reports how far the body has come in `direction`, now and then while it moves; what the
  /// handler throws ends the transfer and is rethrown by perform().
  void onProgress(Direction direction, ProgressHandler handler);

  /// Runs the request to its end. Rethrows what a body handler threw.
  Outcome perform();
  /// The collected body (when no handler was set).
  const std::string& collected() const { return collected_; }

 private:
  static std::size_t write(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t read(char* data, std::size_t size, std::size_t count, void* self);
  static int seek(void* self, curl_off_t offset, int origin);
  static int progress(void* self, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                      curl_off_t uploaded);
  void watchProgress();

  // The header list outlives the handle that points to it.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers_;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy_;
  std::string method_;
  bool hasBody_ = false;
  std::string body_;
  int bodyFd_ = -1;
  off_t bodyStart_ = 0;
  std::int64_t bodySize_ = 0;
  std::int64_t bodyLeft_ = 0;
  BodyHandler handler_;
  std::string collected_;
  std::stop_token stop_;
  Direction progressDirection_ = Direction::download;
  ProgressHandler progress_;
  bool stopped_ = false;
  std::exception_ptr failure_;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
};

}  // namespace murvel
