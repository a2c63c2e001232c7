// The reminders on a private session bus, against a notification service that records what it
// is asked to show: each reminder at its instant, the actions, the restart, the summary.
#include "FakeNotifications.h"

#include "core/store/TaskRepository.h"
#include "desktop/presentation/StoreReminders.h"
#include "desktop/reminders/NotificationClient.h"
#include "desktop/reminders/Reminders.h"
#include "desktop/reminders/SystemEvents.h"

#include "support/TempDir.h"
#include "support/TimeZones.h"

#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace murvel::desktop {

using murvel::testing::FakeNotifications;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;

// Qt Test runs init() before and cleanup() after each test slot. The tests set now_ by hand,
// Reminders reads it through a lambda, and what it shows is read back from the service at the
// other end of the bus.
class RemindersBusTest : public QObject {
  Q_OBJECT

  murvel::testing::ScopedTimeZone moscow_{"Europe/Moscow"};
  const Instant deadline_ = murvel::testing::utc(2026, 12, 18, 12, 0);  // 18 Dec 15:00 Moscow
  // One object runs all the slots and init() does not reset this, so it keeps the last test's
  // value until a test sets its own.
  Instant now_{};
  std::unique_ptr<murvel::testing::TempDir> dir_;
  std::unique_ptr<FakeNotifications> service_;
  std::unique_ptr<NotificationClient> client_;

  TaskItem task(const std::string& id, Instant deadline, bool done = false) const {
    TaskItem item;
    item.id = id;
    item.title = "Позвонить маме " + id;
    item.isDone = done;
    item.deadline = deadline;
    item.deadlineHasTime = true;
    return item;
  }

  // Objects made in the same test share one ledger file, which is how a restart is played. Each is
  // a local of its test, so it is gone before cleanup() takes the client away.
  std::unique_ptr<Reminders> reminders() {
    return std::make_unique<Reminders>(dir_->path() / "reminders.json", [this] { return now_; }, *client_);
  }

 private slots:
  void init() {
    dir_ = std::make_unique<murvel::testing::TempDir>();
    service_ = std::make_unique<FakeNotifications>();
    // The service takes its name before the client is made, so the client finds it there from the
    // start.
    if (!service_->start()) QSKIP("no session bus (run under dbus-run-session)");
    client_ = std::make_unique<NotificationClient>();
  }

  // The client goes first, while its service still exists. The connection is dropped by name
  // because connectToBus() would otherwise hand the old one to the next test.
  void cleanup() {
    client_.reset();
    service_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
  }

  void eachReminderComesAtItsInstantAndDoneAsksForTheTaskToBeCompleted() {
    auto reminders = this->reminders();
    QSignalSpy completed(reminders.get(), &Reminders::completeRequested);
    now_ = deadline_ - minutes(16);
    reminders->setTasks({task("aaaa", deadline_)});
    QCOMPARE(reminders->nextWake(), std::optional(deadline_ - minutes(15)));

    now_ = deadline_ - minutes(15);
    // The timer counts real time and knows nothing of a moved now_, so the test asks for the check
    // itself.
    reminders->check();
    // The call and its answer cross the bus, so the count rises later; QTRY_COMPARE runs the event
    // loop until it does or time runs out.
    QTRY_COMPARE(reminders->onScreen(), 1u);
    const auto note = service_->notes().front();
    QCOMPARE(note.summary, QStringLiteral("Позвонить маме aaaa"));
    QCOMPARE(note.body, QStringLiteral("Через 15 мин — срок 18 дек., 15:00"));
    QVERIFY(note.actions.contains(QStringLiteral("Готово")) && note.actions.contains(QStringLiteral("Через час")));
    QCOMPARE(reminders->nextWake(), std::optional(deadline_));

    service_->press(note.id, QStringLiteral("done"));
    QTRY_COMPARE(completed.size(), 1);
    QCOMPARE(completed.front().front().toString(), QStringLiteral("aaaa"));

    // Completed in the file: the due reminder is off the plan, nothing more comes.
    reminders->setTasks({task("aaaa", deadline_, /*done=*/true)});
    QCOMPARE(reminders->nextWake(), std::nullopt);
  }

  void doneOnTheNotificationCompletesTheTaskInTheFile() {
    const auto data = dir_->path() / "data";
    murvel::TaskRepository repository(data, [this] { return now_; });
    const TaskItem added = repository.add("Позвонить маме", "", TaskList::work, deadline_, true);
    // The clock reaches the deadline before the store and the reminders are made, so the first
    // tasks they receive already have a reminder due.
    now_ = deadline_;
    TaskStore store(data, [this] { return now_; });
    auto reminders = this->reminders();
    remindFromStore(*reminders, store);
    QTRY_COMPARE(reminders->onScreen(), 1u);
    QCOMPARE(service_->notes().front().summary, QStringLiteral("Позвонить маме"));
    service_->press(service_->notes().front().id, QStringLiteral("done"));
    // load() reads the task back through the repository, so this waits for the button's effect to
    // reach the file and not just the store's snapshot.
    QTRY_VERIFY(repository.load().front().isDone);
    QCOMPARE(repository.load().front().id, added.id);
    QTRY_COMPARE(reminders->nextWake(), std::nullopt);
  }

  void aChangedOrFinishedTaskTakesItsReminderOffTheScreen() {
    auto reminders = this->reminders();
    now_ = deadline_;
    reminders->setTasks({task("aaaa", deadline_), task("bbbb", deadline_)});
    QTRY_COMPARE(reminders->onScreen(), 2u);
    reminders->setTasks({task("aaaa", deadline_ + hours(1)), task("bbbb", deadline_)});
    // The whole list is compared: the note of the moved task is closed and that of "bbbb" stays.
    // The new deadline is an hour later, so its reminder before comes at 45 minutes.
    QTRY_COMPARE(service_->closedIds(), QList<uint>{service_->notes()[0].id});
    QCOMPARE(reminders->nextWake(), std::optional(deadline_ + minutes(45)));
  }

  void aSnoozeSurvivesARestartAndNothingIsShownTwice() {
    now_ = deadline_;
    {
      auto reminders = this->reminders();
      reminders->setTasks({task("aaaa", deadline_)});
      QTRY_COMPARE(reminders->onScreen(), 1u);
      service_->press(service_->notes().front().id, QStringLiteral("snooze"));
      // Waits until the snooze has been taken in before the scope ends; after that the ledger file
      // alone carries it to the next object.
      QTRY_COMPARE(reminders->nextWake(), std::optional(deadline_ + hours(1)));
    }
    now_ = deadline_ + minutes(30);
    auto restarted = this->reminders();
    restarted->setTasks({task("aaaa", deadline_)});
    QCOMPARE(restarted->nextWake(), std::optional(deadline_ + hours(1)));
    // That nothing comes cannot be waited for as a condition, so a fixed pause gives a wrong
    // notification time to arrive. The service has outlived the restart, and its one note is the
    // old one.
    QTest::qWait(100);
    QCOMPARE(service_->notes().size(), 1);

    // The timer itself brings it back: the clock is moved to the snooze's end just before it fires.
    now_ = deadline_ + hours(1) - milliseconds(150);
    // Sets the timer for the remaining 150 ms. If the clock stayed there, the timer would go off
    // with the snooze still 150 ms from its end.
    restarted->check();
    now_ = deadline_ + hours(1);
    QTRY_COMPARE(service_->notes().size(), 2);
    QCOMPARE(service_->notes().back().body, QStringLiteral("Срок 18 дек., 15:00 — ПРОСРОЧЕНО"));
  }

  void whatCameDueWhileAwayIsOneSummary() {
    auto reminders = this->reminders();
    QSignalSpy opened(reminders.get(), &Reminders::openRequested);
    now_ = deadline_ + hours(5);
    reminders->setTasks({task("aaaa", deadline_), task("bbbb", deadline_ + hours(1)), task("cccc", deadline_ + hours(2))});
    QTRY_COMPARE(service_->notes().size(), 1);
    QCOMPARE(service_->notes().front().summary, QStringLiteral("Просрочено: 3 задачи"));
    QTRY_COMPARE(reminders->onScreen(), 1u);
    // "default" is the key the notification standard gives to a click on the notification itself.
    // The summary stands for several tasks, so the request to open carries no id.
    service_->press(service_->notes().front().id, QStringLiteral("default"));
    QTRY_COMPARE(opened.size(), 1);
    QCOMPARE(opened.front().front().toString(), QString());
  }

  void aNewTimeZoneMovesAMorningReminderToThatZonesMorning() {
    TaskItem day = task("aaaa", murvel::testing::utc(2026, 12, 17, 21, 0));  // 18 Dec, Moscow midnight
    day.deadlineHasTime = false;
    auto reminders = this->reminders();
    now_ = murvel::testing::utc(2026, 12, 17, 22, 0);
    reminders->setTasks({day});
    // 09:00 in Moscow is 06:00 UTC; in Yekaterinburg, two hours further east, it is 04:00 UTC. The
    // stored instant falls on December 18 in both zones, so the day stays the same.
    QCOMPARE(reminders->nextWake(), std::optional(murvel::testing::utc(2026, 12, 18, 6, 0)));
    const murvel::testing::ScopedTimeZone yekaterinburg("Asia/Yekaterinburg");  // UTC+5
    // The zone is changed first and announced second, as the plan is worked out again in the zone
    // then in force.
    reminders->zoneChanged();
    QCOMPARE(reminders->nextWake(), std::optional(murvel::testing::utc(2026, 12, 18, 4, 0)));
  }

  void aWakeFromSleepAndANewTimeZoneAreHeardOnTheBus() {
    SystemEvents events(QDBusConnection::sessionBus());
    QSignalSpy resumed(&events, &SystemEvents::resumed);
    QSignalSpy zone(&events, &SystemEvents::timeZoneChanged);
    // A second connection plays both system services on the session bus, which SystemEvents was
    // given in place of the system one.
    QDBusConnection system = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-system"));
    QVERIFY(system.registerService(QStringLiteral("org.freedesktop.login1")));
    QVERIFY(system.registerService(QStringLiteral("org.freedesktop.timedate1")));
    // The signal's argument is true before going to sleep and false after waking.
    for (const bool sleeping : {true, false}) {
      QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("PrepareForSleep"));
      signal << sleeping;
      QVERIFY(system.send(signal));
    }
    QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/timedate1"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("PropertiesChanged"));
    changed << QStringLiteral("org.freedesktop.timedate1")
            << QVariantMap{{QStringLiteral("Timezone"), QStringLiteral("Asia/Yekaterinburg")}} << QStringList{};
    QVERIFY(system.send(changed));
    // Messages from one connection arrive in the order sent. Once the zone change is here, both
    // sleep signals have been handled, so the count below needs no waiting.
    QTRY_COMPARE(zone.size(), 1);
    QCOMPARE(resumed.size(), 1);  // the wake, not the going to sleep
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-system"));
  }
};

}  // namespace murvel::desktop

// Timers and D-Bus need an event loop but no display, so a plain core application is enough.
QTEST_GUILESS_MAIN(murvel::desktop::RemindersBusTest)
#include "RemindersBusTest.moc"
