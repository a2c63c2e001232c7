// The open sockets of the HTTP side: how many each client address holds, capped so that one
// stranger cannot take every descriptor and megabytes of memory with connections that never say
// anything, and when a burst of them has ended, so that the memory they held can go back.
#pragma once

#include "server/http/ClientAddress.h"

#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>

namespace murvel::server {

class ClientSockets {
 public:
  /// One admitted socket; frees its place when destroyed.
  class Slot {
   public:
    Slot() = default;
    Slot(Slot&& other) noexcept;
    Slot& operator=(Slot&& other) noexcept;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot();
    explicit operator bool() const { return owner_ != nullptr; }

   private:
    friend class ClientSockets;
    Slot(ClientSockets* owner, boost::asio::ip::address address, bool capped)
        : owner_(owner), address_(address), capped_(capped) {}
    void release();

    ClientSockets* owner_ = nullptr;
    boost::asio::ip::address address_;
    bool capped_ = false;
  };

  /// At most `perAddress` sockets per client address, except from `uncapped` (reverse proxies
  /// carry many clients). `afterBurst` is called, outside the lock, when the open sockets fall
  /// below half of a peak of at least `burstFloor`; the peak then starts again from there.
  ClientSockets(std::size_t perAddress, const TrustedProxies& uncapped, std::function<void()> afterBurst,
                std::size_t burstFloor = 128);
  ClientSockets(const ClientSockets&) = delete;
  ClientSockets& operator=(const ClientSockets&) = delete;

  /// A place for a socket from `peer`, or an empty Slot when that address holds all it may.
  Slot admit(const boost::asio::ip::address& peer);
  /// Sockets open now.
  std::size_t size() const;

 private:
  void release(const boost::asio::ip::address& address, bool capped);

  const std::size_t perAddress_;
  const TrustedProxies& uncapped_;
  const std::function<void()> afterBurst_;
  const std::size_t burstFloor_;
  mutable std::mutex mutex_;
  std::map<boost::asio::ip::address, std::size_t> byAddress_;
  std::size_t open_ = 0, peak_ = 0;
};

}  // namespace murvel::server
