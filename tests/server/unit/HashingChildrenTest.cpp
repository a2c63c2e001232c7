// Password hashes made and checked in child processes: they agree with the hashes made in the
// process itself, a child that dies is replaced without a wrong answer, and a hash that cannot
// be made is an error, never a hash.
#include "server/service/HashingChildren.h"
#include "server/service/Secrets.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace murvel::server::testing {
namespace {

constexpr unsigned long long fastOps = crypto_pwhash_OPSLIMIT_MIN;
constexpr std::size_t fastMem = crypto_pwhash_MEMLIMIT_MIN;

TEST(HashingChildren, AgreeWithHashesMadeInTheProcess) {
  auto children = std::make_shared<HashingChildren>(2);
  PasswordHasher inChildren(fastOps, fastMem, children);
  PasswordHasher here(fastOps, fastMem);
  struct Case {
    const char* what;
    PasswordHasher& maker;
    PasswordHasher& checker;
  };
  for (const auto& c : {Case{"made by a child, checked here", inChildren, here},
                        Case{"made here, checked by a child", here, inChildren},
                        Case{"made and checked by children", inChildren, inChildren}}) {
    const std::string hash = c.maker.hash("правильный пароль");
    EXPECT_TRUE(c.checker.verify(hash, "правильный пароль")) << c.what;
    EXPECT_FALSE(c.checker.verify(hash, "правильный парол")) << c.what;
    EXPECT_FALSE(c.checker.verify(hash, "")) << c.what;
  }
  EXPECT_FALSE(inChildren.verify("not a hash", "правильный пароль"));
}

TEST(HashingChildren, AChildThatDiesIsReplacedAndNeverAnswersWrongly) {
  HashingChildren children(1);
  const std::string hash = children.hash("secret", fastOps, fastMem);
  const pid_t first = children.pids().at(0);

  // Killed while idle: the next request finds its socket closed.
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  EXPECT_TRUE(children.verify(hash, "secret"));
  const pid_t second = children.pids().at(0);
  EXPECT_NE(second, first);

  // Killed while a request waits for its answer (stopped first so that it cannot answer in
  // between): the request is asked again of a new child.
  ASSERT_EQ(::kill(second, SIGSTOP), 0);
  auto wrong = std::async(std::launch::async, [&] { return children.verify(hash, "guess"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // so that it is usually under way
  ASSERT_EQ(::kill(second, SIGKILL), 0);
  EXPECT_FALSE(wrong.get());
  EXPECT_NE(children.pids().at(0), second);
  EXPECT_TRUE(children.verify(hash, "secret"));
}

TEST(HashingChildren, AHashThatCannotBeMadeIsAnError) {
  HashingChildren children(1);
  // Far more memory than any machine has: argon2 cannot map it.
  EXPECT_THROW(children.hash("secret", fastOps, std::size_t{1} << 46), std::runtime_error);
  EXPECT_FALSE(children.hash("secret", fastOps, fastMem).empty());
}

}  // namespace
}  // namespace murvel::server::testing
