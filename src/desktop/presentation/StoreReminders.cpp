/*
 * Hands over the tasks of a snapshot read before the connection was made, since the signal reports
 * only later ones, then routes completion requests back to the store.
 */
#include "desktop/presentation/StoreReminders.h"

namespace murvel::desktop {

void remindFromStore(Reminders& reminders, TaskStore& store) {
  if (store.snapshot()) reminders.setTasks(shownTasks(store.snapshot()));
  // With the receiver as context the connection ends when it is destroyed, so the captured
  // reference is not used afterwards.
  QObject::connect(&store, &TaskStore::snapshotChanged, &reminders,
                   [&reminders](const SnapshotPtr& snapshot) { reminders.setTasks(shownTasks(snapshot)); });
  QObject::connect(&reminders, &Reminders::completeRequested, &store,
                   [&store](const QString& id) { store.setDone(id, true); });
}

}  // namespace murvel::desktop
