// Who listens for changes: the open event streams by user, and the notice each one has yet to
// send. A change is announced from the committing thread; each stream learns of it on its own
// strand and writes it when its previous write is done.
//
// A stream keeps only the newest pending sequence number, never a queue: the client syncs on any
// notice and asks for everything after what it has, so a reader that falls behind costs the
// same memory as one that keeps up, and a burst of changes becomes one notice.
//
// Each stream knows its session, so that the end of a session (a logout, a deleted account)
// closes exactly its streams, the same way a change is announced.
#pragma once

#include "server/store/SessionEnd.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace murvel::server {

/// One open event stream. Lives in a shared_ptr held by its connection and (weakly) by the hub.
class EventSubscriber : public std::enable_shared_from_this<EventSubscriber> {
 public:
  EventSubscriber(boost::asio::any_io_executor strand, SessionRef session);

  std::int64_t user() const { return user_; }
  SessionRef session() const { return SessionRef{user_, sessionKey_}; }

  /// Any thread: remember `seq` if it is newer and wake the stream.
  void notify(std::int64_t seq);
  /// Any thread: end the stream (shutdown, or the client went away).
  void close();

  // On the stream's strand only:
  /// The newest sequence number not yet sent, taken away; 0 when there is none.
  std::int64_t takePending() { return pending_.exchange(0); }
  bool closing() const { return closing_.load(); }
  /// The timer the stream sleeps on between notices; waking cancels it.
  boost::asio::steady_timer& timer() { return timer_; }

 private:
  void wake();

  // The stream's strand is the timer's executor: a copy of its own would cost every idle stream.
  boost::asio::steady_timer timer_;
  std::int64_t user_;
  std::uint64_t sessionKey_;
  std::atomic<std::int64_t> pending_{0};
  std::atomic<bool> closing_{false};
  std::atomic<bool> wakePosted_{false};

  friend class EventHub;
  std::uint64_t slot_ = 0;  // where the hub lists it, read and written under the hub's lock only
};

class EventHub {
 public:
  /// At most `perUser` streams per user. A new stream beyond that ends the user's oldest one
  /// rather than being refused: streams of devices that vanished without closing stay open until
  /// a write fails, and refusing would lock the person's live device out behind them. A client
  /// that opens streams in a loop only ever displaces its own.
  explicit EventHub(std::size_t perUser = 20) : perUser_(perUser < 1 ? 1 : perUser) {}

  /// Registers a stream; it hears of every later change of `subscriber->user()` until it is
  /// unsubscribed (which its owner must do before letting it go) or displaced. Nothing when the
  /// hub is closed (the server is stopping). Constant time, however many streams the user has.
  bool subscribe(const std::shared_ptr<EventSubscriber>& subscriber);
  void unsubscribe(const EventSubscriber* subscriber);

  /// A change committed as `seq` concerns `users`: wake each of their streams. Never blocks on a
  /// stream, so it may be called from the committing thread.
  void publish(const std::vector<std::int64_t>& users, std::int64_t seq);
  /// Wakes every stream with `seq` (when changes may have gone unheard, every client syncs).
  void publishToAll(std::int64_t seq);

  /// Ends the streams of the sessions that ended. Never blocks on a stream either.
  void endSessions(const std::vector<SessionEnd>& ended);
  /// The sessions of the open streams (each once per stream), to check whether they still exist.
  std::vector<SessionRef> openSessions() const;

  /// Ends every stream and refuses new ones.
  void closeAll();
  std::size_t size() const;

 private:
  struct Slot {
    const EventSubscriber* key = nullptr;  // none once its stream left
    std::weak_ptr<EventSubscriber> stream;
  };
  /// One user's streams, oldest first. A stream that leaves from the middle leaves an empty slot
  /// behind, and each stream knows the number of its slot: opening and closing one then costs
  /// the same with thousands of them as with one, and little memory beside the stream's own.
  struct Streams {
    std::deque<Slot> slots;
    std::uint64_t first = 0;  // the number of slots.front()
    std::size_t live = 0;     // the slots not empty
  };

  /// Empties the slot `subscriber` holds, if it still holds one.
  void removeLocked(const EventSubscriber* subscriber);
  /// Drops empty slots at the front, and every empty one once they outnumber the streams (with
  /// any stream whose owner let it go unannounced).
  void tidy(Streams& streams);

  mutable std::mutex mutex_;
  bool closed_ = false;
  std::unordered_map<std::int64_t, Streams> byUser_;
  std::size_t count_ = 0;
  std::size_t perUser_;
};

}  // namespace murvel::server
