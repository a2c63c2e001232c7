// What the owner is told when the service's state moves on: a new task for them, a friend
// request, and what the other side did to a shared task. Words: the shared tools' own.
#pragma once

#include "core/remote/RemoteRecords.h"

#include <string>
#include <vector>

namespace murvel::desktop {

/// One notification: who it is about, and what happened.
struct ChangeNotice {
  std::string title;  ///< the other person's display name
  std::string body;   ///< "«Купить хлеб»: новая — примите", "Запрос в друзья от Анна (ID …) — …"
  bool operator==(const ChangeNotice&) const = default;
};

/// The notices between two synchronisations, in the order of `after`:
/// - a task given to the owner that `before` did not have;
/// - an incoming friend request that `before` did not have;
/// - a task whose status the other side changed: a task given away that was accepted, declined or
///   done, or a task given to the owner that was confirmed, reopened or deleted.
/// Changes the owner makes, and tasks the owner creates, are not announced.
std::vector<ChangeNotice> changeNotices(const SyncResponse& before, const SyncResponse& after);

}  // namespace murvel::desktop
