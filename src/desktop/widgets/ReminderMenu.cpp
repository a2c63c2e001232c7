/*
 * Builds a menu with two sets of exclusive choices and stores a pick as soon as it is made. The
 * constructor reads the settings once to set the ticks; afterwards the action groups move them.
 * Each entry knows only its index, and the lambdas keep copies of the value lists, since the
 * constructor's locals are gone by the time of a click. A pick goes through choose(), which stores
 * it before emitting the signal.
 */
#include "desktop/widgets/ReminderMenu.h"

#include <QActionGroup>

#include <functional>

namespace murvel::desktop {

namespace {

// One group of mutually exclusive choices under a heading.
void addChoices(QMenu& menu, const QString& heading, const std::vector<std::pair<QString, bool>>& choices,
                const std::function<void(std::size_t)>& chosen) {
  // A heading as a disabled entry: the style measures it like the others (a section title is not
  // measured and comes out clipped).
  if (!menu.isEmpty()) menu.addSeparator();
  menu.addAction(heading)->setEnabled(false);
  // A QActionGroup is exclusive by default; a new one per call keeps the ticks under the two
  // headings independent.
  auto* group = new QActionGroup(&menu);
  for (std::size_t i = 0; i < choices.size(); ++i) {
    QAction* action = menu.addAction(choices[i].first);
    action->setCheckable(true);
    action->setChecked(choices[i].second);
    group->addAction(action);
    QObject::connect(action, &QAction::triggered, &menu, [chosen, i] { chosen(i); });
  }
}

}  // namespace

ReminderMenu::ReminderMenu(DesktopSettings& settings, QWidget* parent)
    : QMenu(QStringLiteral("&Напоминания"), parent), settings_(settings) {
  setObjectName(QStringLiteral("reminders"));
  const ReminderSettings current = settings_.reminders();
  const std::vector<std::optional<int>> leads{std::nullopt, 5, 15, 30, 60};
  std::vector<std::pair<QString, bool>> leadChoices;
  for (const auto& lead : leads) {
    // The empty lead is a real choice and equals an empty stored value. A stored lead outside the
    // list, such as 20, ticks nothing.
    leadChoices.emplace_back(lead ? QStringLiteral("За %1 мин").arg(*lead) : QStringLiteral("Только в срок"),
                             lead == current.leadMinutes);
  }
  addChoices(*this, QStringLiteral("До срока со временем"), leadChoices,
             [this, leads](std::size_t i) { choose([&](ReminderSettings& chosen) { chosen.leadMinutes = leads[i]; }); });

  const std::vector<int> mornings{7 * 60, 8 * 60, 9 * 60, 10 * 60};
  std::vector<std::pair<QString, bool>> morningChoices;
  for (const int minute : mornings) {
    // The hour is padded to two digits: 420 / 60 = 7 gives "В 07:00". The minutes are fixed text,
    // so the list must hold whole hours.
    morningChoices.emplace_back(QStringLiteral("В %1:00").arg(minute / 60, 2, 10, QLatin1Char('0')),
                                minute == current.morningMinute);
  }
  addChoices(*this, QStringLiteral("Срок на день — утром"), morningChoices, [this, mornings](std::size_t i) {
    choose([&](ReminderSettings& chosen) { chosen.morningMinute = mornings[i]; });
  });
}

void ReminderMenu::choose(const std::function<void(ReminderSettings&)>& change) {
  // Starting from the stored settings keeps the field that the other set of choices controls.
  ReminderSettings chosen = settings_.reminders();
  change(chosen);
  settings_.setReminders(chosen);
  emit changed(chosen);
}

}  // namespace murvel::desktop
