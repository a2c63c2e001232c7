// The threads that check and hash passwords, apart from the workers that serve everything else:
// an argon2 check takes tens of milliseconds and 64 MiB, and a flood of sign-ins must never hold
// up a signed-in person's sync. The queue in front of them is bounded; a request beyond it is
// refused at once (503 with Retry-After) rather than kept waiting longer than a client would.
#pragma once

#include "server/service/Api.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <cstddef>
#include <optional>
#include <utility>

namespace murvel::server {

struct ServerContext;

/// The hashing threads for a setting of `asked` (0: one per two cores, at least one); the server
/// makes as many hashing children.
unsigned hashingThreads(unsigned asked);

class HashingPool {
 public:
  /// A place in the pool (running or queued), given back when it goes. Move-only.
  class Place {
   public:
    explicit Place(std::atomic<std::size_t>& taken) : taken_(&taken) {}
    Place(Place&& other) noexcept : taken_(std::exchange(other.taken_, nullptr)) {}
    Place& operator=(Place&&) = delete;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place() {
      if (taken_ != nullptr) taken_->fetch_sub(1);
    }

   private:
    std::atomic<std::size_t>* taken_;
  };

  /// `threads` threads (0: one per two cores, at least one) and up to `queueLimit` requests
  /// waiting for them.
  HashingPool(unsigned threads, std::size_t queueLimit);

  /// A place for one request, or none when every thread is busy and the queue is full.
  std::optional<Place> admit();
  boost::asio::thread_pool& threads() { return pool_; }
  /// Waits for the work already posted (the stop, after the last connection is gone).
  void join() { pool_.join(); }

 private:
  std::size_t capacity_;
  std::atomic<std::size_t> taken_{0};
  boost::asio::thread_pool pool_;
};

/// api.handle(request) on the threads it belongs to: a request whose endpoint checks a password
/// (Route::hashesPassword, from the endpoint table) on the hashing pool, or refused at once when
/// that is full; any other on the workers, where it never waits behind a password.
boost::asio::awaitable<ApiReply> handleOnItsPool(ServerContext& context, const ApiRequest& request,
                                                 bool hashesPassword);

}  // namespace murvel::server
