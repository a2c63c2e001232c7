// A fixed set of database connections that readers take one at a time: a caller that finds
// none free waits for one to come back, so the number of connections never grows with load.
#pragma once

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace murvel::server {

template <class Connection>
class ConnectionPool {
 public:
  /// A connection taken from the pool; it goes back when the lease ends, whatever the work did.
  class Lease {
   public:
    Lease(ConnectionPool& pool, Connection connection) : pool_(pool), connection_(std::move(connection)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { pool_.add(std::move(connection_)); }
    Connection& operator*() { return connection_; }
    Connection* operator->() { return &connection_; }

   private:
    ConnectionPool& pool_;
    Connection connection_;
  };

  void add(Connection connection) {
    {
      std::lock_guard lock(mutex_);
      free_.push_back(std::move(connection));
    }
    freed_.notify_one();
  }

  /// Closes the connections now in the pool; one lent out closes when it comes back and dies
  /// with the pool.
  void clear() {
    std::lock_guard lock(mutex_);
    free_.clear();
  }

  Lease take() {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [this] { return !free_.empty(); });
    Connection c = std::move(free_.back());
    free_.pop_back();
    return Lease(*this, std::move(c));
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<Connection> free_;
};

}  // namespace murvel::server
