// The bridge between the server's one thread and the remote client: each remote operation runs to
// completion on a worker thread while the calling thread waits for it.
//
// The handoff is one result slot and one semaphore. The worker fills the slot (the value, or the
// operation's own exception) before it signals, and the caller reads the slot only after its
// wait returns, so the signal orders the write before the read and the slot needs no lock. The
// wait has no time limit of its own; the transport's timeouts bound every operation.
#pragma once

#include "core/remote/MurvelAPI.h"

#include <exception>
#include <optional>
#include <semaphore>
#include <thread>
#include <type_traits>
#include <utility>

namespace murvel {

/// Runs `operation` on a worker thread and returns its value, or throws the very exception it
/// threw (not wrapped, not translated):
///
///   RemoteTask task = blocking([&] { return api.task(id); });
template <class Operation>
std::invoke_result_t<Operation&> blocking(Operation&& operation) {
  using Result = std::invoke_result_t<Operation&>;
  constexpr bool hasValue = !std::is_void_v<Result>;
  std::binary_semaphore finished{0};
  std::exception_ptr error;
  std::optional<std::conditional_t<hasValue, Result, bool>> value;
  {
    // Declared after everything it touches, so it is joined before any of that goes away.
    std::jthread worker([&] {
      try {
        if constexpr (hasValue) {
          value.emplace(operation());
        } else {
          operation();
        }
      } catch (...) {
        error = std::current_exception();
      }
      finished.release();
    });
    finished.acquire();
  }
  if (error) std::rethrow_exception(error);
  if constexpr (hasValue) return std::move(*value);
}

/// The whole current state of the server, from sequence number 0.
inline SyncResponse loadSync(MurvelAPI& api) {
  return blocking([&api] { return api.sync(0); });
}

}  // namespace murvel
