/*
 * Checks that blocking() runs a callable on a thread other than the caller's and hands back its
 * value, or its exception with the type intact.
 */
#include "tools/shared/Blocking.h"

#include <gtest/gtest.h>

#include <thread>

namespace murvel {
namespace {

TEST(Blocking, RunsOnAnotherThreadAndReturnsTheValue) {
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id worker;
  // The lambda writes worker by reference from the other thread, so reading it below relies on
  // blocking() returning after the lambda has finished.
  const std::string value = blocking([&] {
    worker = std::this_thread::get_id();
    return std::string("готово");
  });
  EXPECT_EQ(value, "готово");
  EXPECT_NE(worker, caller);

  int runs = 0;
  blocking([&] { ++runs; });
  EXPECT_EQ(runs, 1);
}

TEST(Blocking, RethrowsTheOperationsOwnError) {
  try {
    blocking([]() -> int { throw RemoteError(404, "задача не найдена"); });
    FAIL() << "no error";
  } catch (const RemoteError& e) {
    EXPECT_EQ(e.status(), 404);
    EXPECT_EQ(e.message(), "задача не найдена");
  }
  // Not only the client's errors: whatever the operation throws comes back as that type.
  EXPECT_THROW(blocking([] { throw std::system_error(std::make_error_code(std::errc::is_a_directory)); }),
               std::system_error);
}

}  // namespace
}  // namespace murvel
