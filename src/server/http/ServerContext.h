// What every connection shares: the Api, the worker pool and the password-hashing pool, the event
// hub, the options, and the register of open connections through which a stop reaches the idle
// ones.
#pragma once

#include "server/http/ClientAddress.h"
#include "server/http/EventHub.h"
#include "server/http/HashingPool.h"
#include "server/http/ServerOptions.h"
#include "server/service/Api.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace murvel::server {

/// The open connections. A stop closes those waiting for a request head at once; those in the
/// middle of a request close after their reply.
class Connections {
 public:
  /// The part of a connection the register can reach; touched only on the connection's strand.
  struct Handle {
    boost::asio::any_io_executor strand;
    bool idle = false;             // waiting for the next request head
    std::function<void()> close;   // closes the socket; empty once the connection is gone
  };

  std::uint64_t add(std::shared_ptr<Handle> handle);
  void remove(std::uint64_t id);
  std::size_t size() const { return count_.load(); }
  /// Closes every idle connection (on its strand). Busy ones see `stopping` after their reply.
  void closeIdle();

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_ = 0;
  std::unordered_map<std::uint64_t, std::weak_ptr<Handle>> handles_;
  std::atomic<std::size_t> count_{0};
};

struct ServerContext {
  ServerContext(Api& api, boost::asio::thread_pool& workers, EventHub& hub, const ServerOptions& options)
      : api(api),
        workers(workers),
        hub(hub),
        options(options),
        trustedProxies(options.trustedProxies),
        hashing(options.hashThreads, options.hashQueue) {}

  Api& api;
  boost::asio::thread_pool& workers;
  EventHub& hub;
  const ServerOptions& options;
  const TrustedProxies trustedProxies;
  HashingPool hashing;
  Connections connections;
  std::atomic<bool> stopping{false};
};

}  // namespace murvel::server
