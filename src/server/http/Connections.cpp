// The register of open connections.
#include "server/http/ServerContext.h"

#include <boost/asio/post.hpp>

namespace murvel::server {

std::uint64_t Connections::add(std::shared_ptr<Handle> handle) {
  const std::lock_guard lock(mutex_);
  // Numbers only count up, so a late remove() cannot hit a newer connection's entry.
  handles_.emplace(++next_, handle);
  ++count_;
  return next_;
}

void Connections::remove(std::uint64_t id) {
  const std::lock_guard lock(mutex_);
  // An unknown or repeated id erases nothing and leaves the count alone.
  if (handles_.erase(id)) --count_;
}

void Connections::closeIdle() {
  const std::lock_guard lock(mutex_);
  for (const auto& [id, weak] : handles_) {
    auto handle = weak.lock();
    if (!handle) continue;
    // Posted, never run inline: close() runs on the connection's strand, without mutex_ held.
    boost::asio::post(handle->strand, [handle] {
      if (handle->idle && handle->close) handle->close();
    });
  }
}

}  // namespace murvel::server
