// Work the first frame does not need (icons, the tray, the shared side, the reminders), run once
// the window has painted the first snapshot, so that starting shows the list as early as it can.
#pragma once

#include <functional>

namespace murvel::desktop {

class MainWindow;
class TaskStore;

/// Runs `work` once, on the UI thread, after the frame that shows `store`'s first snapshot in
/// `window` has been painted; also when the first read brought no snapshot (an unreadable file)
/// or the store turned busy (a lock held by another program delays nothing else), and at the
/// latest three seconds after the start.
void afterFirstFrame(MainWindow& window, TaskStore& store, std::function<void()> work);

}  // namespace murvel::desktop
