// What an instance hears of the changes other instances commit to the same PostgreSQL database:
// one connection of its own that LISTENs, read by one thread of its own, so that no request
// thread ever waits on it. When the connection drops, the thread connects again (a pause of
// up to a few seconds between attempts); notices sent meanwhile are lost with it, so after every
// reconnection it reports one change that concerns everyone: every client syncs once, and the
// sessions of the open event streams are checked again.
#pragma once

#include "server/store/Pg.h"
#include "server/store/ServiceStore.h"

#include <optional>
#include <string>
#include <thread>

namespace murvel::server {

class PgChangeListener {
 public:
  /// Connects and LISTENs before returning when the database answers (otherwise the thread
  /// keeps trying), then hears in the background. `heard` is called on the listener's thread,
  /// never for a notice sent by the store tagged `ownOrigin`.
  PgChangeListener(std::string url, std::string ownOrigin, OutsideChangeSink heard);
  /// Stops the thread and closes the connection.
  ~PgChangeListener();
  PgChangeListener(const PgChangeListener&) = delete;
  PgChangeListener& operator=(const PgChangeListener&) = delete;

 private:
  void run();
  // Connects and LISTENs; the sequence number committed last.
  std::int64_t listen();

  std::string url_;
  std::string ownOrigin_;
  OutsideChangeSink heard_;
  int stopFd_ = -1;  // an eventfd: readable once the listener is to stop
  std::optional<pg::Connection> db_;  // none while the database cannot be reached
  int retryMillis_;
  std::thread thread_;
};

}  // namespace murvel::server
