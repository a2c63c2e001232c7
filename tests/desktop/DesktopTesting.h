// Helpers of the desktop tests: waiting for the store while Qt's events run, and reading the
// task file back.
#pragma once

#include "desktop/presentation/TaskStore.h"

#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <functional>

namespace murvel::testing {

/// Runs Qt's events until `done` holds or `limit` passes; whether it held.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QTest::qWait(5);
  }
  return true;
}

/// Waits until the store has answered every request.
inline bool settle(const desktop::TaskStore& store) {
  return waitUntil([&] { return store.pending() == 0; });
}

}  // namespace murvel::testing
