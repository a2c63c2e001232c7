/*
 * Builds the reminder machinery on demand and ties it to the rest of the program. Until start()
 * has run the three owned objects are empty, and notify() does nothing. After it, changed settings
 * flow from the window to the reminders, a request to open a task flows back to the window, and a
 * system wake makes the reminders check again.
 */
#include "desktop/widgets/DesktopReminders.h"

#include "desktop/presentation/StoreReminders.h"
#include "desktop/widgets/MainWindow.h"

namespace murvel::desktop {

DesktopReminders::DesktopReminders(TaskStore& store, MainWindow& window, DesktopSettings& settings)
    : store_(store), window_(window), settings_(settings) {}

DesktopReminders::~DesktopReminders() = default;

void DesktopReminders::start() {
  // A second call would rebuild the objects and connect the window twice.
  if (reminders_) return;
  notifications_ = std::make_unique<NotificationClient>();
  reminders_ = std::make_unique<Reminders>(ReminderLedger::defaultPath(), murvel::currentInstant, *notifications_);
  reminders_->setSettings(settings_.reminders());
  remindFromStore(*reminders_, store_);
  store_.trimSoon();  // the plan of every task is made: what it took on the way goes back
  Reminders* reminders = reminders_.get();
  connect(&window_, &MainWindow::remindersChanged, reminders, &Reminders::setSettings);
  connect(reminders, &Reminders::openRequested, &window_, [this](const QString& id) { window_.present(id); });
  system_ = std::make_unique<SystemEvents>();
  connect(system_.get(), &SystemEvents::resumed, reminders, &Reminders::check);
  connect(system_.get(), &SystemEvents::timeZoneChanged, reminders, [reminders] {
    // The process takes over the host's zone first, so that zoneChanged() already works with the
    // new one.
    SystemEvents::followHostTimeZone();
    reminders->zoneChanged();
  });
}

void DesktopReminders::notify(const QString& title, const QString& body) {
  if (notifications_) notifications_->notify(title, body, {}, {});
}

}  // namespace murvel::desktop
