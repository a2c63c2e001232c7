// "Напоминания" in the window's menu: how long before a timed deadline, and at what time in the
// morning for a deadline without a time. A choice is saved at once.
#pragma once

#include "desktop/presentation/DesktopSettings.h"

#include <QMenu>

#include <functional>

namespace murvel::desktop {

class ReminderMenu : public QMenu {
  Q_OBJECT

 public:
  ReminderMenu(DesktopSettings& settings, QWidget* parent = nullptr);

 signals:
  /// The person chose; the settings already hold it.
  void changed(const murvel::desktop::ReminderSettings& reminders);

 private:
  /// Saves the settings as `change` leaves them and says so.
  void choose(const std::function<void(ReminderSettings&)>& change);

  DesktopSettings& settings_;
};

}  // namespace murvel::desktop
