// The open sockets per client address, and the end of a burst of them.
#include "server/http/ClientSockets.h"

#include <utility>

namespace murvel::server {

// Emptying the source leaves one owner, so a place is given back once.
ClientSockets::Slot::Slot(Slot&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), address_(other.address_), capped_(other.capped_) {}

ClientSockets::Slot& ClientSockets::Slot::operator=(Slot&& other) noexcept {
  if (this != &other) {
    // The place held so far goes back first; overwriting it would leave it counted for good.
    release();
    owner_ = std::exchange(other.owner_, nullptr);
    address_ = other.address_;
    capped_ = other.capped_;
  }
  return *this;
}

ClientSockets::Slot::~Slot() { release(); }

void ClientSockets::Slot::release() {
  if (auto* owner = std::exchange(owner_, nullptr)) owner->release(address_, capped_);
}

ClientSockets::ClientSockets(std::size_t perAddress, const TrustedProxies& uncapped, std::function<void()> afterBurst,
                             std::size_t burstFloor)
    : perAddress_(perAddress), uncapped_(uncapped), afterBurst_(std::move(afterBurst)), burstFloor_(burstFloor) {}

ClientSockets::Slot ClientSockets::admit(const boost::asio::ip::address& peer) {
  // Both spellings of an IPv4 client share one count.
  const auto address = unmapped(peer);
  const bool capped = !uncapped_.contains(address);
  const std::lock_guard lock(mutex_);
  if (capped) {
    auto& held = byAddress_[address];
    if (held >= perAddress_) return {};
    ++held;
  }
  peak_ = std::max(peak_, ++open_);
  // The slot remembers the unmapped address and `capped`, so release undoes exactly what was
  // counted here.
  return Slot(this, address, capped);
}

std::size_t ClientSockets::size() const {
  const std::lock_guard lock(mutex_);
  return open_;
}

void ClientSockets::release(const boost::asio::ip::address& address, bool capped) {
  bool burstEnded = false;
  {
    const std::lock_guard lock(mutex_);
    --open_;
    if (capped) {
      const auto held = byAddress_.find(address);
      // Erasing at zero keeps the map to addresses with open sockets.
      if (held != byAddress_.end() && --held->second == 0) byAddress_.erase(held);
    }
    // From a peak of 200, 100 open sockets change nothing, but 99 end the burst. The peak becomes
    // 99, and with a floor of 128 no other burst can end until it has climbed to 128 again.
    if (peak_ >= burstFloor_ && open_ * 2 < peak_) {
      burstEnded = true;
      peak_ = open_;
    }
  }
  // Called after the lock is gone, as the mutex is not recursive: a callback asking for size()
  // would otherwise deadlock.
  if (burstEnded && afterBurst_) afterBurst_();
}

}  // namespace murvel::server
