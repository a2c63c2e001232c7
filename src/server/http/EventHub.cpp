// Fan-out of change notices to the open event streams.
#include "server/http/EventHub.h"

#include <boost/asio/post.hpp>


namespace murvel::server {

EventSubscriber::EventSubscriber(boost::asio::any_io_executor strand, SessionRef session)
    : timer_(std::move(strand)), user_(session.user), sessionKey_(session.key) {}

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
  boost::asio::post(timer_.get_executor(), [self = shared_from_this()] {
    self->wakePosted_ = false;
    self->timer_.cancel();
  });
}

void EventHub::removeLocked(const EventSubscriber* subscriber) {
  const auto found = byUser_.find(subscriber->user());
  if (found == byUser_.end()) return;
  Streams& streams = found->second;
  // A stream that was displaced, or never listed, finds its number gone or given to another.
  if (subscriber->slot_ < streams.first) return;
  const auto index = subscriber->slot_ - streams.first;
  if (index >= streams.slots.size() || streams.slots[index].key != subscriber) return;
  streams.slots[index] = Slot{};
  --streams.live;
  --count_;
  if (streams.live > 0) tidy(streams);
  // Tidying can find the last streams gone too (expired without leaving): then no entry stays.
  if (streams.live == 0) byUser_.erase(found);
}

void EventHub::tidy(Streams& streams) {
  while (!streams.slots.empty() && streams.slots.front().key == nullptr) {
    streams.slots.pop_front();
    ++streams.first;
  }
  if (streams.slots.size() <= 2 * streams.live + 8) return;
  // Renumbered from `first` on: each stream's number is written again, so the work is paid for
  // by the departures that emptied at least as many slots.
  std::deque<Slot> kept;
  for (Slot& slot : streams.slots) {
    if (slot.key == nullptr) continue;
    const auto stream = slot.stream.lock();
    if (!stream) {
      --streams.live;
      --count_;
      continue;
    }
    stream->slot_ = streams.first + kept.size();
    kept.push_back(std::move(slot));
  }
  streams.slots = std::move(kept);
}

bool EventHub::subscribe(const std::shared_ptr<EventSubscriber>& subscriber) {
  const std::lock_guard lock(mutex_);
  if (closed_) return false;
  // This very stream subscribing again is listed once.
  removeLocked(subscriber.get());
  Streams& streams = byUser_[subscriber->user()];
  while (streams.live >= perUser_) {
    const Slot oldest = std::move(streams.slots.front());
    streams.slots.pop_front();
    ++streams.first;
    if (oldest.key == nullptr) continue;
    --streams.live;
    --count_;
    if (const auto stream = oldest.stream.lock()) stream->close();
  }
  subscriber->slot_ = streams.first + streams.slots.size();
  streams.slots.push_back(Slot{subscriber.get(), subscriber});
  ++streams.live;
  ++count_;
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
    for (const Slot& slot : found->second.slots) {
      if (const auto subscriber = slot.stream.lock()) subscriber->notify(seq);
    }
  }
}

void EventHub::publishToAll(std::int64_t seq) {
  const std::lock_guard lock(mutex_);
  for (const auto& [user, list] : byUser_) {
    for (const Slot& slot : list.slots) {
      if (const auto subscriber = slot.stream.lock()) subscriber->notify(seq);
    }
  }
}

void EventHub::endSessions(const std::vector<SessionEnd>& ended) {
  const std::lock_guard lock(mutex_);
  for (const SessionEnd& end : ended) {
    const auto found = byUser_.find(end.user);
    if (found == byUser_.end()) continue;
    for (const Slot& slot : found->second.slots) {
      const auto subscriber = slot.stream.lock();
      if (subscriber && end.ends(subscriber->session())) subscriber->close();
    }
  }
}

std::vector<SessionRef> EventHub::openSessions() const {
  const std::lock_guard lock(mutex_);
  std::vector<SessionRef> sessions;
  sessions.reserve(count_);
  for (const auto& [user, list] : byUser_) {
    for (const Slot& slot : list.slots) {
      if (const auto subscriber = slot.stream.lock()) sessions.push_back(subscriber->session());
    }
  }
  return sessions;
}

void EventHub::closeAll() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& [user, list] : byUser_) {
    for (const Slot& slot : list.slots) {
      if (const auto subscriber = slot.stream.lock()) subscriber->close();
    }
  }
}

std::size_t EventHub::size() const {
  const std::lock_guard lock(mutex_);
  return count_;
}

}  // namespace murvel::server
