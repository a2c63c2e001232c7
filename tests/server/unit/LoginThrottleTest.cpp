// Password guessing is slowed down: per name and address, per address, and per name from every
// address together; each check is counted before it runs, so parallel guesses get no more
// checks than sequential ones.
#include "ServiceFixture.h"

#include "server/service/LoginThrottle.h"
#include "server/service/Service.h"
#include "server/service/ServiceError.h"
#include "server/store/OpenStore.h"

#include <sodium.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace murvel::server::testing {
namespace {

using std::chrono::seconds;

// Checks a wrong password for `name` from `address` at `at`; false when the throttle refused it.
bool failOnce(LoginThrottle& throttle, const std::string& address, const std::string& name,
              LoginThrottle::Clock::time_point at) {
  auto attempt = throttle.reserve(address, name, at);
  if (!attempt.allowed()) return false;
  attempt.failed();
  return true;
}

bool allowed(LoginThrottle& throttle, const std::string& address, const std::string& name,
             LoginThrottle::Clock::time_point at) {
  return throttle.reserve(address, name, at).allowed();  // a probe: given back at once
}

TEST(LoginThrottle, LimitsPerNameAndPerAddressAndForgetsAfterTheWindow) {
  LoginThrottle throttle(LoginThrottle::Limits{2, 3, seconds(60), 10, seconds(60)});
  const auto t0 = LoginThrottle::Clock::now();
  EXPECT_TRUE(failOnce(throttle, "a", "x", t0));
  EXPECT_TRUE(failOnce(throttle, "a", "x", t0 + seconds(10)));
  EXPECT_FALSE(allowed(throttle, "a", "x", t0 + seconds(20)));
  // Free again once the older failure has aged out.
  EXPECT_EQ(throttle.reserve("a", "x", t0 + seconds(20)).retryAfter(), seconds(40));
  EXPECT_TRUE(allowed(throttle, "a", "y", t0));
  EXPECT_TRUE(allowed(throttle, "b", "x", t0));
  EXPECT_TRUE(failOnce(throttle, "a", "y", t0));
  EXPECT_FALSE(allowed(throttle, "a", "z", t0));  // the address has used its budget
  throttle.reserve("b", "x", t0).succeeded();     // another address's success clears nothing
  EXPECT_FALSE(allowed(throttle, "a", "x", t0));
  EXPECT_TRUE(allowed(throttle, "a", "x", t0 + seconds(61)));
}

TEST(LoginThrottle, ASuccessForgetsTheNamesFailuresFromThatAddressOnly) {
  LoginThrottle throttle(LoginThrottle::Limits{2, 3, seconds(60), 10, seconds(60)});
  const auto t0 = LoginThrottle::Clock::now();
  EXPECT_TRUE(failOnce(throttle, "a", "x", t0));
  throttle.reserve("a", "x", t0).succeeded();
  EXPECT_TRUE(failOnce(throttle, "a", "x", t0));
  EXPECT_TRUE(failOnce(throttle, "a", "x", t0));  // the success cleared the first failure
  EXPECT_FALSE(allowed(throttle, "a", "y", t0));  // but not the address's budget: 3 failures
}

TEST(LoginThrottle, OneNameHasOneBudgetAcrossAllAddresses) {
  LoginThrottle throttle(LoginThrottle::Limits{5, 20, seconds(300), 3, seconds(60)});
  const auto t0 = LoginThrottle::Clock::now();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(failOnce(throttle, "2001:db8::" + std::to_string(i), "x", t0));
  const auto refused = throttle.reserve("2001:db8::99", "x", t0 + seconds(15));
  EXPECT_FALSE(refused.allowed());
  EXPECT_EQ(refused.retryAfter(), seconds(45));
  EXPECT_TRUE(allowed(throttle, "2001:db8::99", "y", t0));
  // The name's window is its own, shorter than the address's.
  EXPECT_TRUE(allowed(throttle, "2001:db8::99", "x", t0 + seconds(60)));
}

TEST(LoginThrottle, ACheckThatNeverRanIsGivenBack) {
  LoginThrottle throttle(LoginThrottle::Limits{1, 1, seconds(60), 1, seconds(60)});
  const auto t0 = LoginThrottle::Clock::now();
  {
    auto attempt = throttle.reserve("a", "x", t0);
    ASSERT_TRUE(attempt.allowed());
    EXPECT_FALSE(allowed(throttle, "a", "x", t0));  // held while it runs
    auto moved = std::move(attempt);                 // a move hands it on, not back
    EXPECT_FALSE(allowed(throttle, "a", "x", t0));
  }
  EXPECT_TRUE(allowed(throttle, "a", "x", t0));
}

class PasswordChecks : public ServiceFixture {};

TEST_F(PasswordChecks, FailuresForOneNameFromManyAddressesShareOneBudget) {
  registerPerson("anna", "correct horse");
  const std::string wrong = R"({"username":"anna","password":"wrong horse","device":""})";
  for (int i = 0; i < 10; ++i) EXPECT_EQ(call("POST", "/login", "", wrong, "10.0.1." + std::to_string(i)).status, 401u);
  const ApiReply limited = api_->handle(
      ApiRequest{"POST", "/login", "", R"({"username":"Anna","password":"correct horse","device":""})", "10.0.2.1"});
  EXPECT_EQ(limited.status, 429u) << limited.body;
  EXPECT_NE(limited.body.find("Попробуйте через"), std::string::npos) << limited.body;
  EXPECT_GE(limited.retryAfter, 1u);
  EXPECT_LE(limited.retryAfter, 60u);
  // Other names are not held back.
  EXPECT_EQ(call("POST", "/login", "", R"({"username":"boris","password":"wrong horse","device":""})", "10.0.2.1")
                .status,
            401u);
}

// A hasher whose checks all wait until every guess has been either checked or refused: if the
// throttle counted only after a check, every guess would pass it before any failure was counted.
class HeldChecks : public PasswordHasher {
 public:
  explicit HeldChecks(int guesses)
      : PasswordHasher(crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN), guesses_(guesses) {}

  bool verify(const std::string& hash, std::string_view password) override {
    {
      std::unique_lock lock(mutex_);
      ++checks_;
      settled_.notify_all();
      // Bounded only so that a broken throttle fails the test instead of hanging it.
      settled_.wait_for(lock, std::chrono::seconds(60), [&] { return checks_ + refused_ >= guesses_; });
    }
    return PasswordHasher::verify(hash, password);
  }
  void refused() {
    const std::lock_guard lock(mutex_);
    ++refused_;
    settled_.notify_all();
  }
  int checks() {
    const std::lock_guard lock(mutex_);
    return checks_;
  }

 private:
  const int guesses_;
  std::mutex mutex_;
  std::condition_variable settled_;
  int checks_ = 0, refused_ = 0;
};

TEST_F(PasswordChecks, ParallelGuessesGetNoMoreChecksThanTheLimit) {
  constexpr int guesses = 40;
  api_.reset();
  const ApiOptions o = options();
  const auto store = openServiceStore(o.database, o.dataDir / "murvel.db", 4);
  const auto files = openAttachmentStore(o.dataDir, o.database);
  for (const std::string name : {"anna", "nobody"}) {  // a real account, and the dummy check
    SCOPED_TRACE(name);
    HeldChecks hasher(guesses);
    Service service(*store, *files, hasher);
    if (name == "anna")
      service.registerUser(service.newInvite(std::nullopt, 1).code, name, "", "correct horse", "");
    std::atomic<int> wrong{0}, limited{0};
    std::vector<std::thread> guessers;
    for (int i = 0; i < guesses; ++i) {
      guessers.emplace_back([&, i] {
        try {
          service.login(name, "wrong horse " + std::to_string(i), "", "10.0.0.1");
        } catch (const ServiceError& e) {
          if (e.status() == 429) {
            ++limited;
            hasher.refused();
          } else if (e.status() == 401) {
            ++wrong;
          }
        }
      });
    }
    for (auto& t : guessers) t.join();
    EXPECT_EQ(hasher.checks(), 5);
    EXPECT_EQ(wrong, 5);
    EXPECT_EQ(limited, guesses - 5);
  }
}

}  // namespace
}  // namespace murvel::server::testing
