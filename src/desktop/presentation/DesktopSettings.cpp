// Settings through QSettings (INI in the XDG config folder) and the autostart entry.
#include "desktop/presentation/DesktopSettings.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace murvel::desktop {

// The full path is given, so the file's place does not depend on the application or organisation
// name.
DesktopSettings::DesktopSettings()
    : settings_(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                    QStringLiteral("/Murvel/desktop.ini"),
                QSettings::IniFormat) {}

Theme DesktopSettings::theme() const {
  const QString value = settings_.value(QStringLiteral("theme")).toString();
  if (value == QLatin1String("light")) return Theme::light;
  if (value == QLatin1String("dark")) return Theme::dark;
  // A missing key reads as an empty string and ends here, as does any unknown word.
  return Theme::system;
}

void DesktopSettings::setTheme(Theme theme) {
  static const char* const names[] = {"system", "light", "dark"};
  // Indexed by the enum's value, so the words must stand in Theme's order; theme() reads the same
  // words back.
  settings_.setValue(QStringLiteral("theme"), QString::fromLatin1(names[static_cast<int>(theme)]));
}

QString DesktopSettings::currentGroup() const { return settings_.value(QStringLiteral("group")).toString(); }

void DesktopSettings::setCurrentGroup(const QString& groupId) { settings_.setValue(QStringLiteral("group"), groupId); }

ReminderSettings DesktopSettings::reminders() const {
  const ReminderSettings defaults;
  ReminderSettings chosen;
  // The dereference relies on a default-built ReminderSettings holding a lead time.
  const int lead = settings_.value(QStringLiteral("reminders/lead"), *defaults.leadMinutes).toInt();
  // Zero stands for no lead time, as setReminders stores it; negative numbers and text that toInt
  // cannot read end the same way.
  chosen.leadMinutes = lead > 0 ? std::optional(lead) : std::nullopt;
  const int morning = settings_.value(QStringLiteral("reminders/morning"), defaults.morningMinute).toInt();
  // Minutes after midnight, 0 to 1439: 540 means 09:00, while 1440 falls back to the default.
  chosen.morningMinute = morning >= 0 && morning < 24 * 60 ? morning : defaults.morningMinute;
  return chosen;
}

void DesktopSettings::setReminders(const ReminderSettings& reminders) {
  settings_.setValue(QStringLiteral("reminders/lead"), reminders.leadMinutes.value_or(0));
  settings_.setValue(QStringLiteral("reminders/morning"), reminders.morningMinute);
}

QString DesktopSettings::autostartPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/autostart/murvel-desktop.desktop");
}

// The entry file is itself the setting, so no copy in settings_ can disagree with it.
bool DesktopSettings::startsAtLogin() const { return QFile::exists(autostartPath()); }

bool DesktopSettings::setStartsAtLogin(bool enabled, const QString& program) {
  const QString path = autostartPath();
  // Turning off what is already off counts as success.
  if (!enabled) return !QFile::exists(path) || QFile::remove(path);
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QString entry = QStringLiteral(
      "[Desktop Entry]\nType=Application\nName=Murvel\nExec=\"%1\"\nIcon=murvel-desktop\n"
      "X-GNOME-Autostart-enabled=true\n");
  file.write(entry.arg(program).toUtf8());
  // QSaveFile puts the new entry in place only here, so a failure leaves an earlier one untouched;
  // a failed write also shows in this result.
  return file.commit();
}

}  // namespace murvel::desktop
