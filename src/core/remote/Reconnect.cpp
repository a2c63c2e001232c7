/*
 * Doubles a reconnect delay up to a cap and sleeps for it on a wait that a stop token can
 * interrupt.
 */
#include "core/remote/Reconnect.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace murvel {

std::chrono::milliseconds nextReconnectDelay(std::chrono::milliseconds delay) {
  // 20 s becomes 40 s, then 80 s is cut to 60 s and stays there.
  return std::min<std::chrono::milliseconds>(delay * 2, std::chrono::minutes(1));
}

bool pauseUnlessStopped(std::chrono::milliseconds delay, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // The predicate is constantly false, so only the timeout or a stop ends the wait, and the
  // token's state decides the result.
  return !wake.wait_for(lock, stop, delay, [] { return false; }) && !stop.stop_requested();
}

}  // namespace murvel
