// The remote error an operation ends with, for tests that check its status and text.
#pragma once

#include "core/remote/RemoteError.h"

#include <gtest/gtest.h>

namespace murvel::testing {

/// The RemoteError `operation` throws; fails the test when it throws none.
template <class Operation>
RemoteError remoteErrorOf(Operation&& operation) {
  try {
    operation();
  } catch (const RemoteError& e) {
    return e;
  }
  ADD_FAILURE() << "no RemoteError";
  return RemoteError(-1, "");
}

}  // namespace murvel::testing
