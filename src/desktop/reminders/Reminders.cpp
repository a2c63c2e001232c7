#include "desktop/reminders/Reminders.h"

#include "desktop/reminders/ReminderSchedule.h"
#include "desktop/reminders/ReminderTexts.h"

#include <QStringList>

#include <algorithm>
#include <climits>

namespace murvel::desktop {

namespace {

const QStringList taskActions{QStringLiteral("default"), QStringLiteral("Открыть"), QStringLiteral("done"),
                              QStringLiteral("Готово"),  QStringLiteral("snooze"),  QStringLiteral("Через час")};
const QStringList summaryActions{QStringLiteral("default"), QStringLiteral("Открыть")};

// The timer is re-armed at least once a day, so that a far reminder is never computed from a
// clock reading that a long suspend has made stale.
constexpr std::chrono::milliseconds longestWait = std::chrono::hours(24);

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

// The task and deadline a key is about: what must still hold for its notification to stay.
std::string taskAndDeadline(const std::string& key) { return key.substr(0, key.rfind('|')); }

}  // namespace

Reminders::Reminders(std::filesystem::path ledgerPath, Clock clock, NotificationClient& notifications,
                     QObject* parent)
    : QObject(parent),
      ledgerPath_(std::move(ledgerPath)),
      clock_(std::move(clock)),
      notifications_(notifications),
      ledger_(ReminderLedger::load(ledgerPath_)) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &Reminders::check);
  connect(&notifications_, &NotificationClient::actionInvoked, this, &Reminders::onAction);
  connect(&notifications_, &NotificationClient::closed, this, [this](uint id) { shown_.erase(id); });
}

Reminders::~Reminders() = default;

void Reminders::setSettings(const ReminderSettings& settings) {
  if (settings == settings_) return;
  settings_ = settings;
  replan();
  check();
}

void Reminders::setTasks(TaskRefs tasks) {
  tasks_ = std::move(tasks);
  replan();
  withdrawStale();
  check();
}

void Reminders::zoneChanged() {
  renderer_.reset();  // made again for the new zone when a reminder is shown
  replan();
  check();
}

void Reminders::replan() {
  plan_ = planReminders(tasks_.items, settings_);
  ledger_.forgetGone(tasks_.items);
}

bool Reminders::current(const std::string& key) const {
  if (key.empty()) return true;
  // Read from the plan itself: asked only for the few notifications on the screen, so a set of
  // every planned key beside the plan would cost more memory than the scan costs time.
  const std::string id = taskIdOfKey(key), wanted = taskAndDeadline(key);
  return std::any_of(plan_.begin(), plan_.end(), [&](const Reminder& reminder) {
    return reminder.taskId == id && taskAndDeadline(reminder.key()) == wanted;
  });
}

void Reminders::withdrawStale() {
  for (auto it = shown_.begin(); it != shown_.end();) {
    if (!current(it->second.key)) {
      notifications_.close(it->first);
      it = shown_.erase(it);
    } else {
      ++it;
    }
  }
}

void Reminders::check() {
  const Instant now = clock_();
  const ReminderStep step = nextStep(plan_, ledger_, now);
  for (const Reminder& reminder : step.show) show(reminder);
  if (!step.overdueMissed.empty()) showSummary(step.overdueMissed);
  ledger_.markFired(step.settled);
  if (!step.settled.empty()) saveLedger();
  nextWake_ = step.nextWake;
  arm();
}

void Reminders::arm() {
  timer_.stop();
  if (!nextWake_) return;
  const auto wait = std::clamp<std::chrono::milliseconds>(*nextWake_ - clock_(), std::chrono::milliseconds(0), longestWait);
  timer_.start(static_cast<int>(wait.count()));
}

const TaskItem* Reminders::task(const std::string& id) const {
  const auto found = std::find_if(tasks_.items.begin(), tasks_.items.end(), [&](const TaskItem* t) { return t->id == id; });
  return found == tasks_.items.end() ? nullptr : *found;
}

void Reminders::show(const Reminder& reminder) {
  const TaskItem* item = task(reminder.taskId);
  if (item == nullptr) return;
  if (!renderer_) renderer_ = std::make_unique<TaskRenderer>();
  const NotificationText words = reminderText(reminder, *item, clock_(), *renderer_);
  // The task may be done or changed by the time the service answers: then it goes at once.
  notifications_.notify(text(words.summary), text(words.body), taskActions,
                        [this, shown = Shown{reminder.taskId, reminder.key()}](uint id) {
                          if (current(shown.key)) {
                            shown_[id] = shown;
                          } else {
                            notifications_.close(id);
                          }
                        });
}

void Reminders::showSummary(const std::vector<std::string>& taskIds) {
  std::vector<TaskItem> overdue;
  for (const std::string& id : taskIds)
    if (const TaskItem* item = task(id)) overdue.push_back(*item);
  const NotificationText words = missedSummary(overdue);
  notifications_.notify(text(words.summary), text(words.body), summaryActions,
                        [this](uint id) { shown_[id] = Shown{}; });
}

void Reminders::onAction(uint id, const QString& action) {
  const auto found = shown_.find(id);
  if (found == shown_.end()) return;  // another program's notification
  const Shown shown = found->second;
  if (action == QStringLiteral("done")) {
    emit completeRequested(text(shown.taskId));
  } else if (action == QStringLiteral("snooze")) {
    ledger_.snooze(shown.key, clock_() + snoozeTime);
    saveLedger();
    check();
  } else if (action == QStringLiteral("default")) {
    emit openRequested(text(shown.taskId));
  }
}

void Reminders::saveLedger() {
  try {
    ledger_.save(ledgerPath_);
  } catch (const std::exception&) {
    // Not remembered: at worst a reminder comes once more after a restart.
  }
}

}  // namespace murvel::desktop
