// Password checks run on threads of their own with a bounded queue: while they are all busy, a
// signed-in person's requests are still answered, and a sign-in beyond the queue is refused at
// once with 503 and Retry-After.
#include "ServiceHarness.h"

#include "server/http/HashingPool.h"
#include "server/http/HttpServer.h"
#include "server/http/Target.h"
#include "server/service/Api.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

namespace murvel::testing {
namespace {

using server::Api;
using server::ApiReply;
using server::ApiRequest;

// The real Api, except that requests which check a password wait at a gate while it is closed.
class GatedApi final : public Api {
 public:
  explicit GatedApi(std::unique_ptr<Api> inner) : inner_(std::move(inner)) {}

  // The route table is asked with "/api" put back in front, so request.target is taken here as a
  // path without that prefix. A request whose route does not hash a password skips the block and
  // goes straight to the inner Api.
  ApiReply handle(const ApiRequest& request) override {
    if (server::routeRequest(request.method, "/api" + request.target).hashesPassword) {
      std::unique_lock lock(mutex_);
      ++waiting_;
      // Tells awaitWaiting() that the count has grown. The gate and the count share one condition
      // variable, so waking a single waiter could pick a request at the gate instead of the test
      // thread.
      changed_.notify_all();
      // Returns at once while the gate is open. While it is closed the wait gives up the mutex, so
      // further requests, open() and awaitWaiting() can still take it.
      changed_.wait(lock, [&] { return open_; });
      --waiting_;
    }
    // The lock ended with the block above, so the real handler runs without the mutex and does not
    // hold up requests on other threads.
    return inner_->handle(request);
  }
  // Stops requests that reach the gate from now on; one that has already passed it carries on.
  // Nobody waits for the gate to close, so no notification is needed.
  void close() {
    const std::lock_guard lock(mutex_);
    open_ = false;
  }
  void open() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  /// Waits until `count` requests stand at the closed gate.
  void awaitWaiting(int count) {
    // There is no timeout: if fewer than `count` requests ever arrive, the test hangs here rather
    // than fails.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ >= count; });
  }

  // From here on the calls are forwarded without looking at the gate, so handle() is the one place
  // where a closed gate can hold a thread.
  std::optional<std::int64_t> authenticate(std::string_view bearer) override { return inner_->authenticate(bearer); }
  std::optional<server::SessionRef> signIn(std::string_view bearer) override { return inner_->signIn(bearer); }
  std::int64_t currentSeq() override { return inner_->currentSeq(); }
  std::optional<std::int64_t> helloSeq(const server::SessionRef& session) override { return inner_->helloSeq(session); }
  std::vector<server::SessionEnd> endedAmong(const std::vector<server::SessionRef>& sessions) override {
    return inner_->endedAmong(sessions);
  }
  ApiReply checkUpload(std::int64_t user, std::string_view taskId, std::string_view name) override {
    return inner_->checkUpload(user, taskId, name);
  }
  std::filesystem::path newUploadTemp() override { return inner_->newUploadTemp(); }
  ApiReply commitUpload(std::int64_t user, std::string_view taskId, std::string_view name, std::string_view mime,
                        const std::filesystem::path& tempPath, std::int64_t size) override {
    return inner_->commitUpload(user, taskId, name, mime, tempPath, size);
  }
  std::variant<server::Download, ApiReply> openDownload(std::int64_t user, std::string_view id) override {
    return inner_->openDownload(user, id);
  }
  void setChangeSink(server::ChangeSink sink) override { inner_->setChangeSink(std::move(sink)); }
  void setSessionEndSink(server::SessionEndSink sink) override { inner_->setSessionEndSink(std::move(sink)); }
  void setOutsideChangeSink(server::OutsideChangeSink sink) override { inner_->setOutsideChangeSink(std::move(sink)); }
  std::string makeInvite(int days) override { return inner_->makeInvite(days); }
  std::int64_t backupTo(const std::filesystem::path& target) override { return inner_->backupTo(target); }
  server::SweepReport housekeep() override { return inner_->housekeep(); }
  bool deleteUser(const std::string& username) override { return inner_->deleteUser(username); }

 private:
  std::unique_ptr<Api> inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Open from the start, so that the users can be registered before the test closes the gate.
  bool open_ = true;
  int waiting_ = 0;
};

// With 2 threads and a queue of 3 the pool gives out 2 + 3 = 5 places. The sixth request gets an
// empty result instead of waiting.
TEST(HashingPool, AdmitsItsThreadsAndItsQueueAndNoMore) {
  server::HashingPool pool(2, 3);
  // A place counts as taken for as long as its object lives, so the vector has to keep them for
  // the pool to fill up.
  std::vector<server::HashingPool::Place> places;
  for (int i = 0; i < 5; ++i) {
    auto place = pool.admit();
    ASSERT_TRUE(place) << i;
    places.push_back(std::move(*place));
  }
  EXPECT_FALSE(pool.admit());
  // Destroying one Place gives it back, and the next admit() succeeds.
  places.pop_back();
  EXPECT_TRUE(pool.admit());
}

TEST(PasswordPool, BusyPasswordChecksHoldUpNothingElseAndRefuseTheOverflowAtOnce) {
  TempDir dir;
  server::ApiOptions apiOptions;
  apiOptions.dataDir = dir / "service";
  apiOptions.pwhashOps = 1;
  apiOptions.pwhashMem = 8192;
  GatedApi api(Api::open(apiOptions));
  server::ServerOptions options;
  // Port 0 lets the system choose a free port, which is why port() is asked after start().
  options.port = 0;
  options.log = false;
  options.workers = 1;  // one worker: a sign-in waiting on it would hold up everything
  options.hashThreads = 1;
  options.hashQueue = 0;  // the queue's bound itself: HashingPool.AdmitsItsThreadsAndItsQueueAndNoMore
  server::HttpServer http(api, options);
  http.start();
  const int port = http.port();
  const SharedPair pair = makeSharedPair(
      [port](const std::string& method, const std::string& target, const std::string& body, const std::string& token) {
        return call(port, method, "/api" + target, body, token);
      },
      api.makeInvite(1));

  // Closed after the pair is made: with the gate shut earlier, a registration that hashes a
  // password would wait at it and the setup would not finish.
  api.close();
  const std::string guess = R"({"username":"anna","password":"guess"})";
  // A raw connection, because call() would sit waiting for a reply that cannot come until the gate
  // opens.
  RawConnection running(port);
  running.send(httpRequest("POST", "/api/login", guess));
  // Without this wait the next login could reach the pool before this one and take the place
  // itself.
  api.awaitWaiting(1);  // the only hashing thread is taken, and nothing may wait for it

  const HttpReply sync = call(port, "GET", "/api/sync?after=0", "", pair.borisToken);
  EXPECT_EQ(sync.status, 200) << sync.body;
  // The gate is still closed, so a reply now cannot have come from a password check.
  const HttpReply refused = call(port, "POST", "/api/login", guess);
  EXPECT_EQ(refused.status, 503) << refused.head;
  EXPECT_NE(refused.head.find("Retry-After: "), std::string::npos) << refused.head;
  EXPECT_FALSE(refused.error().empty());

  api.open();
  // The held login was delayed, not dropped: it gets its ordinary answer, 401, since anna
  // registered with another password.
  EXPECT_EQ(running.readReply().status, 401);
}

// The processes whose parent is `parent`, from /proc.
std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> out;
  // Entries without a readable stat file, and processes that exit during the walk, fail the
  // getline below and are skipped.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid …"; the name may hold spaces and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    // stoi stops at the space after the leading number: "4242 (murvel_server) S 4100 ..." yields
    // state S and ppid 4100, and 4242 is added when `parent` is 4100.
    if (rest >> state >> ppid && ppid == parent) out.push_back(std::stoi(line));
  }
  return out;
}

TEST(PasswordPool, TheServerChecksPasswordsInAChildAndReplacesOneThatWasKilled) {
  TempDir dir;
  ServerProcess server(dir / "service", /*quiet=*/true);
  const int port = server.port();
  makeSharedPair(overHttp(server), makeInviteCode(dir / "service"));
  // The pid is the server's own even though quiet mode starts through a shell, because that shell
  // replaces itself with exec. Otherwise the server itself would be listed as the child.
  const auto children = childrenOf(server.process().pid());
  ASSERT_FALSE(children.empty());
  // SIGKILL cannot be caught, so the child has no chance to announce its end and the server must
  // notice the loss by itself.
  for (const pid_t child : children) ASSERT_EQ(::kill(child, SIGKILL), 0);

  const std::string wrong = R"({"username":"anna","password":"anna-password-2","device":"test"})";
  // The very first check after the kill must give a real verdict, not a server error. The
  // registered password ends in 1, not 2.
  EXPECT_EQ(call(port, "POST", "/api/login", wrong).status, 401);
  // A correct password must pass as well, or a server that answers 401 to everything would satisfy
  // the checks around it.
  EXPECT_FALSE(loginAgain(port, "anna", "test").empty());
  EXPECT_EQ(call(port, "POST", "/api/login", wrong).status, 401);
  // The dead child was replaced, not added to. One that was never waited for would stay in /proc
  // as a zombie with the same parent and raise this count.
  EXPECT_EQ(childrenOf(server.process().pid()).size(), children.size());
}

}  // namespace
}  // namespace murvel::testing
