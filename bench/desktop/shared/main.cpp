// The shared side's speed against a real murvel_server on loopback, through the real window (on
// the offscreen platform unless another is set): how long a change event takes until the inbox
// showing it is painted (p95 ≤ 100 ms), and how soon the inbox of 1,000 shared tasks is painted
// once the synchronisation is in (≤ 200 ms), with the whole start-to-inbox time beside it.
//
//   murvel_shared_bench [EVENTS [TASKS]]     (defaults 40 and 1000)
#include "desktop/shared/SharedSession.h"
#include "desktop/widgets/SharedWindow.h"
#include "driver/Stats.h"
#include "support/TempDir.h"
#include "ServiceHarness.h"

#include <QApplication>

#include <boost/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

using namespace murvel;
using Steady = std::chrono::steady_clock;

double msSince(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// Runs Qt's events until `done` holds; throws after 30 s.
void waitFor(const std::function<bool()>& done) {
  const auto end = Steady::now() + std::chrono::seconds(30);
  while (!done()) {
    if (Steady::now() > end) throw std::runtime_error("timed out");
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
}

// Anna gives Boris a task over HTTP; its id.
std::string giveTask(const testing::JsonCaller& send, const testing::SharedPair& pair, const std::string& title) {
  const testing::HttpReply reply =
      send("POST", "/tasks",
           boost::json::serialize(boost::json::object{
               {"assignee", pair.borisFriendId}, {"title", title}, {"notes", ""}, {"deadline_has_time", false}}),
           pair.annaToken);
  if (reply.status != 200 && reply.status != 201) throw std::runtime_error("create task: " + reply.body);
  return std::string(reply.json().at("id").as_string());
}

// One line of results; a `limit` of 0 means none.
void report(const char* what, const bench::Summary& s, double limit = 0) {
  std::printf("%-40s median %7.2f ms  p95 %7.2f ms  (n=%zu)", what, s.median, s.p95, s.count);
  if (limit > 0) std::printf("  limit %.0f ms: %s", limit, s.p95 <= limit ? "ok" : "OVER");
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int events = argc > 1 ? std::atoi(argv[1]) : 40;
  const int tasks = argc > 2 ? std::atoi(argv[2]) : 1000;
  const testing::TempDir dir;
  testing::ServerProcess server(dir / "server", true);
  const testing::JsonCaller send = testing::overHttp(server);
  const testing::SharedPair pair = testing::makeSharedPair(send, testing::makeInviteCode(dir / "server"));
  {
    const SyncResponse mine = MurvelAPI(server.url(), pair.borisToken).sync(0);
    std::filesystem::create_directories(dir / "boris");
    Account{server.url(), pair.borisToken, *mine.me}.save(dir / "boris");
  }

  // Event → inbox: the clock starts when the server has answered the change.
  std::vector<double> eventToInbox;
  {
    desktop::SharedSession session(dir / "boris", RemoteTimeouts{}, std::chrono::milliseconds(200));
    desktop::SharedWindow window(session);
    window.show();
    bool painted = false;
    QObject::connect(&window, &desktop::SharedWindow::shown, [&] {
      window.repaint();
      painted = true;
    });
    waitFor([&] { return session.isConnected() && window.inbox().rowCount() > 0; });
    for (int i = 0; i < events; ++i) {
      const QString id = QString::fromStdString(giveTask(send, pair, "Событие " + std::to_string(i)));
      const auto start = Steady::now();
      painted = false;
      waitFor([&] { return painted && window.inbox().rowOf(id) >= 0; });
      eventToInbox.push_back(msSince(start));
    }
  }
  report("event -> inbox shows it", bench::summarize(eventToInbox), 100);

  for (int i = 0; i < tasks; ++i) giveTask(send, pair, "Задача " + std::to_string(i));
  std::vector<double> modelReady, startToInbox;
  for (int round = 0; round < 5; ++round) {
    const auto start = Steady::now();
    desktop::SharedSession session(dir / "boris", RemoteTimeouts{}, std::chrono::milliseconds(200));
    Steady::time_point synced;
    // Connected before the window's own handler: the clock starts as the synchronisation lands.
    QObject::connect(&session, &desktop::SharedSession::synced, [&] { synced = Steady::now(); });
    desktop::SharedWindow window(session);
    window.show();
    bool painted = false;
    QObject::connect(&window, &desktop::SharedWindow::shown, [&] {
      window.repaint();
      if (window.inbox().rowCount() < tasks) return;
      modelReady.push_back(msSince(synced));
      painted = true;
    });
    waitFor([&] { return painted; });
    startToInbox.push_back(msSince(start));
  }
  std::printf("inbox rows: %d\n", tasks + events + 1);
  report("1,000 tasks: inbox painted after sync", bench::summarize(modelReady), 200);
  report("1,000 tasks: start -> inbox (with sync)", bench::summarize(startToInbox));
  return 0;
}
