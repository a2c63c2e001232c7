// The reminders kept in step with the task file: they follow every snapshot the store reads, and
// "Готово" on a notification completes the task through the store, under the lock like a tick.
#pragma once

#include "desktop/presentation/TaskStore.h"
#include "desktop/reminders/Reminders.h"

namespace murvel::desktop {

/// Connects `reminders` to `store` for as long as both live.
void remindFromStore(Reminders& reminders, TaskStore& store);

}  // namespace murvel::desktop
