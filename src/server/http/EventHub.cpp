// Fan-out of change notices to the open event streams.
#include "server/http/EventHub.h"

#include <boost/asio/post.hpp>

#include <iterator>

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

void EventHub::removeLocked(const EventSubscriber* key) {
  const auto found = where_.find(key);
  if (found == where_.end()) return;
  const auto list = byUser_.find(found->second.user);
  list->second.erase(found->second.at);
  if (list->second.empty()) byUser_.erase(list);
  where_.erase(found);
}

bool EventHub::subscribe(const std::shared_ptr<EventSubscriber>& subscriber) {
  const std::lock_guard lock(mutex_);
  if (closed_) return false;
  // An entry under the same address is this stream subscribing again, or one that ended without
  // unsubscribing and whose memory the new one reuses: either way it must not stay listed.
  removeLocked(subscriber.get());
  auto& list = byUser_[subscriber->user()];
  while (list.size() >= perUser_) {
    const Entry oldest = list.front();
    list.pop_front();
    where_.erase(oldest.key);
    if (const auto stream = oldest.stream.lock()) stream->close();
  }
  list.push_back(Entry{subscriber.get(), subscriber});
  where_.emplace(subscriber.get(), Place{subscriber->user(), std::prev(list.end())});
  return true;
}

void EventHub::unsubscribe(const EventSubscriber* subscriber) {
  const std::lock_guard lock(mutex_);
  removeLocked(subscriber);
}

void EventHub::publish(const std::vector<std::int64_t>& users, std::int64_t seq) {
  const std::lock_guard lock(mutex_);
  for (const auto user : users) {
    const auto found = byUser_.find(user);
    if (found == byUser_.end()) continue;
    for (const auto& entry : found->second) {
      if (const auto subscriber = entry.stream.lock()) subscriber->notify(seq);
    }
  }
}

void EventHub::closeAll() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& [user, list] : byUser_) {
    for (const auto& entry : list) {
      if (const auto subscriber = entry.stream.lock()) subscriber->close();
    }
  }
}

std::size_t EventHub::size() const {
  const std::lock_guard lock(mutex_);
  return where_.size();
}

}  // namespace murvel::server
