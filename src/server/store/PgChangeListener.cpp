/*
 * Runs a background thread that waits with poll() on two descriptors, the stop eventfd and the
 * LISTENing connection's socket, and hands the decoded notices of other instances to the sink. An
 * empty db_ means disconnected: the loop then retries with growing pauses and, once connected,
 * reports a change for everyone. From its start until it is joined, the thread alone uses db_ and
 * retryMillis_.
 */
#include "server/store/PgChangeListener.h"

#include "server/store/ChangeNotice.h"
#include "server/store/Pg.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace murvel::server {

namespace {

// A quiet connection is probed this often: a server that went away without closing the socket
// is then found out by the probe (or the keepalives) instead of never.
constexpr int probeMillis = 15'000;
constexpr int firstRetryMillis = 100, lastRetryMillis = 5'000;

}  // namespace

PgChangeListener::PgChangeListener(std::string url, std::string ownOrigin, OutsideChangeSink heard)
    : url_(std::move(url)), ownOrigin_(std::move(ownOrigin)), heard_(std::move(heard)), retryMillis_(firstRetryMillis) {
  stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  try {
    listen();
  } catch (const pg::Error& e) {
    // listen() can fail after db_ was filled; emptying it sends run() into its retry branch.
    db_.reset();
    std::cerr << "События других экземпляров пока не слышны: " << e.what() << std::endl;
  }
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the eventfd is closed
    // here.
    close(stopFd_);
    throw;
  }
}

PgChangeListener::~PgChangeListener() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = write(stopFd_, &one, sizeof one);
  // The join comes before close() because the thread polls stopFd_; it also waits for a sink call
  // in progress.
  thread_.join();
  close(stopFd_);
}

std::int64_t PgChangeListener::listen() {
  db_.emplace(url_);
  // LISTEN comes before the read of seq: a change committed in between is then heard, counted in
  // seq or both, but not missed.
  db_->exec("LISTEN murvel_changes");
  return db_->run("SELECT seq FROM counter WHERE id = 1").integer(0, 0);
}

void PgChangeListener::run() {
  for (;;) {
    if (!db_) {
      // Waits before the attempt, so that a database that refuses at once is not hammered.
      pollfd stop{stopFd_, POLLIN, 0};
      if (poll(&stop, 1, retryMillis_) != 0) return;
      try {
        const std::int64_t seq = listen();
        std::cerr << "События других экземпляров снова слышны" << std::endl;
        retryMillis_ = firstRetryMillis;
        heard_(OutsideChange{{}, true, seq});
      } catch (const pg::Error&) {
        db_.reset();
        // The pauses run 100, 200, 400, 800, 1600, 3200 and then 5000 ms, as 6400 is capped.
        retryMillis_ = std::min(retryMillis_ * 2, lastRetryMillis);
      }
      continue;
    }
    pollfd fds[2] = {{stopFd_, POLLIN, 0}, {db_->socket(), POLLIN, 0}};
    const int ready = poll(fds, 2, probeMillis);
    if (ready < 0 && errno == EINTR) continue;
    if (fds[0].revents != 0) return;
    try {
      if (ready == 0) db_->exec("SELECT 1");
      db_->consumeInput();
      while (auto notification = db_->notification()) {
        auto notice = decodeChangeNotice(notification->payload);
        if (!notice || notice->origin == ownOrigin_) continue;
        heard_(OutsideChange{std::move(notice->users), false, notice->seq, std::move(notice->ended)});
      }
    } catch (const pg::Error& e) {
      std::cerr << "События других экземпляров не слышны, подключаюсь заново: " << e.what() << std::endl;
      db_.reset();
    }
  }
}

}  // namespace murvel::server
