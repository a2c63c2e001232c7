// The notices between two synchronisations.
#include "desktop/shared/ChangeNotices.h"

#include "tools/shared/SharedLines.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace murvel::desktop {

namespace {

std::string nameOf(const std::optional<RemoteUser>& user) { return user ? user->display_name : "?"; }

// Whether going from `was` to `now` is something the other side did.
bool byTheOtherSide(const RemoteTask& was, const RemoteTask& now) {
  // A deletion counts once, on the step from not deleted to deleted, and for incoming tasks alone.
  // It is tested before the status, so a deleted task's status change is ignored.
  if (now.deleted) return !was.deleted && now.isIncoming();
  if (was.status == now.status) return false;
  // For an incoming task, done to accepted is a reopening, while pending to accepted is the
  // owner's own step and stays silent.
  if (now.isIncoming()) return now.status == "confirmed" || (was.status == "done" && now.status == "accepted");
  // Given away: the assignee accepts, declines or finishes; reopening a done task is the owner's.
  return now.status == "done" || now.status == "declined" || (now.status == "accepted" && was.status == "pending");
}

ChangeNotice taskNotice(const RemoteTask& task) {
  return {nameOf(task.counterpart), "«" + task.title + "»: " + task.statusTitle()};
}

}  // namespace

std::vector<ChangeNotice> changeNotices(const SyncResponse& before, const SyncResponse& after) {
  // Holds pointers into `before`, which outlives this call.
  std::unordered_map<std::string, const RemoteTask*> known;
  for (const RemoteTask& task : before.tasks) known.emplace(task.id, &task);
  std::vector<ChangeNotice> notices;
  for (const RemoteTask& task : after.tasks) {
    const auto found = known.find(task.id);
    if (found == known.end()) {
      // A new outgoing task is one the owner created, so it is skipped.
      if (task.isIncoming() && !task.deleted) notices.push_back(taskNotice(task));
    } else if (byTheOtherSide(*found->second, task)) {
      notices.push_back(taskNotice(task));
    }
  }
  for (const RemoteContact& contact : after.contacts) {
    if (!contact.incoming_request) continue;
    // A contact that was listed before without a request still counts as new once it asks.
    const bool wasAsked = std::any_of(before.contacts.begin(), before.contacts.end(), [&](const RemoteContact& c) {
      return c.id == contact.id && c.incoming_request;
    });
    if (wasAsked) continue;
    // Cuts bytes, not characters: the bullet takes three in UTF-8 and the space one, so four go.
    notices.push_back({nameOf(contact.user), contactLine(contact).substr(std::string_view("• ").size())});
  }
  return notices;
}

}  // namespace murvel::desktop
