// How late a reminder reaches the notification service: 200 reminders a few tens of milliseconds
// apart on the real clock, each timed from its instant to the moment the service records it.
// Run under dbus-run-session (scripts/bench does); --quick shows 40.
#include "FakeNotifications.h"

#include "desktop/reminders/NotificationClient.h"
#include "desktop/reminders/Reminders.h"
#include "driver/Stats.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <map>

int main(int argc, char** argv) {
  using namespace std::chrono;
  QCoreApplication app(argc, argv);
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const int count = quick ? 40 : 200;

  murvel::testing::FakeNotifications service;
  if (!service.start()) {
    std::fprintf(stderr, "murvel_reminder_bench: no session bus (run it under dbus-run-session)\n");
    return 2;
  }
  murvel::desktop::NotificationClient client;
  const murvel::testing::TempDir dir;
  murvel::desktop::Reminders reminders(dir.path() / "reminders.json", murvel::currentInstant, client);
  reminders.setSettings({.leadMinutes = std::nullopt});

  // Spread over whole milliseconds so that no two share an instant.
  const murvel::Instant first = floor<milliseconds>(murvel::currentInstant()) + milliseconds(500);
  std::vector<murvel::TaskItem> tasks;
  std::map<std::string, murvel::Instant> due;  // by title
  for (int i = 0; i < count; ++i) {
    murvel::TaskItem task;
    task.id = std::to_string(1000 + i);
    task.title = "Напоминание " + task.id;
    task.deadline = first + milliseconds(37 * i);
    task.deadlineHasTime = true;
    due[task.title] = *task.deadline;
    tasks.push_back(task);
  }
  reminders.setTasks(tasks);

  QTimer poll;  // the benchmark's own look at what the service has recorded so far
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (service.notes().size() >= count) app.quit();
  });
  poll.start(50);
  QTimer::singleShot(milliseconds(37 * count) + seconds(20), &app, &QCoreApplication::quit);
  app.exec();

  std::vector<double> lateness;
  for (const auto& note : service.notes()) {
    const auto found = due.find(note.summary.toStdString());
    if (found != due.end()) lateness.push_back(duration<double, std::milli>(note.at - found->second).count());
  }
  const auto summary = murvel::bench::summarize(lateness);
  std::printf("reminders shown: %zu of %d\n", lateness.size(), count);
  std::printf("%-44s %10s %10s %10s %10s\n", "lateness after the reminder's instant (ms)", "median", "p95", "p99", "max");
  std::printf("%-44s %10.1f %10.1f %10.1f %10.1f\n", "", summary.median, summary.p95, summary.p99, summary.max);
  const bool pass = lateness.size() == static_cast<std::size_t>(count) && summary.p99 <= 1000;
  std::printf("reminder shown within 1 s of its instant, p99 <= 1000 ms  %8.1f  %s\n", summary.p99, pass ? "PASS" : "MISS");
  return 0;
}
