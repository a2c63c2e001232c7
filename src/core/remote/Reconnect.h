// The pace of reconnecting to the change stream: the wait doubles after each failed try, up to a
// minute, and a stop request ends the wait at once.
#pragma once

#include <chrono>
#include <stop_token>

namespace murvel {

/// The wait before the next try after waiting `delay`: twice as long, at most a minute.
std::chrono::milliseconds nextReconnectDelay(std::chrono::milliseconds delay);

/// Waits `delay`; false when a stop was requested first.
bool pauseUnlessStopped(std::chrono::milliseconds delay, std::stop_token stop);

}  // namespace murvel
