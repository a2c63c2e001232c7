// Fan-out of change notices to the open event streams.
#include "server/http/EventHub.h"

#include <boost/asio/post.hpp>

#include <algorithm>

namespace murvel::server {

EventSubscriber::EventSubscriber(boost::asio::any_io_executor strand, std::int64_t user)
    : strand_(std::move(strand)), user_(user), timer_(strand_) {}

void EventSubscriber::notify(std::int64_t seq) {
  auto current = pending_.load();
  while (current < seq && !pending_.compare_exchange_weak(current, seq)) {
  }
  wake();
}

void EventSubscriber::close() {
  closing_ = true;
  wake();
}

void EventSubscriber::wake() {
  // One wake-up in flight at a time: a burst of changes posts one handler, not one each.
  if (wakePosted_.exchange(true)) return;
  boost::asio::post(strand_, [self = shared_from_this()] {
    self->wakePosted_ = false;
    self->timer_.cancel();
  });
}

bool EventHub::subscribe(const std::shared_ptr<EventSubscriber>& subscriber) {
  const std::lock_guard lock(mutex_);
  if (closed_) return false;
  auto& list = byUser_[subscriber->user()];
  const auto before = list.size();
  std::erase_if(list, [](const std::weak_ptr<EventSubscriber>& entry) { return entry.expired(); });
  while (list.size() >= perUser_) {
    if (const auto oldest = list.front().lock()) oldest->close();
    list.erase(list.begin());
  }
  count_ -= before - list.size();
  list.push_back(subscriber);
  ++count_;
  return true;
}

void EventHub::unsubscribe(const EventSubscriber* subscriber) {
  const std::lock_guard lock(mutex_);
  const auto found = byUser_.find(subscriber->user());
  if (found == byUser_.end()) return;
  auto& list = found->second;
  const auto before = list.size();
  std::erase_if(list, [&](const std::weak_ptr<EventSubscriber>& entry) {
    const auto held = entry.lock();
    return !held || held.get() == subscriber;
  });
  count_ -= before - list.size();
  if (list.empty()) byUser_.erase(found);
}

void EventHub::publish(const std::vector<std::int64_t>& users, std::int64_t seq) {
  const std::lock_guard lock(mutex_);
  for (const auto user : users) {
    const auto found = byUser_.find(user);
    if (found == byUser_.end()) continue;
    for (const auto& entry : found->second) {
      if (const auto subscriber = entry.lock()) subscriber->notify(seq);
    }
  }
}

void EventHub::publishToAll(std::int64_t seq) {
  const std::lock_guard lock(mutex_);
  for (const auto& [user, list] : byUser_) {
    for (const auto& entry : list) {
      if (const auto subscriber = entry.lock()) subscriber->notify(seq);
    }
  }
}

void EventHub::closeAll() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& [user, list] : byUser_) {
    for (const auto& entry : list) {
      if (const auto subscriber = entry.lock()) subscriber->close();
    }
  }
}

std::size_t EventHub::size() const {
  const std::lock_guard lock(mutex_);
  return count_;
}

}  // namespace murvel::server
