// The lines "murvel watch" prints for one change event.
#include "cli/ChangeReport.h"

#include "cli/FriendCommands.h"
#include "tools/shared/SharedLines.h"

#include <algorithm>

namespace murvel::cli {

std::vector<std::string> ChangeReport::onEvent(MurvelAPI& api, std::int64_t seq) {
  if (seen_ && seq <= *seen_) return {};
  const bool first = !seen_;
  const SyncResponse sync = api.sync(first ? seq : *seen_);
  // This is set only after the synchronisation returns. If that throws, the old number stays and
  // the next event covers the same gap. Taking the larger number also skips events already
  // included: after event 5 brings a state numbered 8, events 6 to 8 give nothing.
  seen_ = std::max(seq, sync.seq);
  return take(sync);
}

std::vector<std::string> ChangeReport::take(const SyncResponse& sync) {
  std::vector<std::string> lines;
  for (const RemoteTask& task : sync.tasks) {
    const std::string line = sharedLine(task);
    lines.push_back(line.substr(0, line.find('\n')));  // notes and closing words stay in the detail
  }
  std::map<std::int64_t, RemoteContact> now;
  for (const RemoteContact& contact : sync.contacts) now.emplace(contact.id, contact);
  if (contacts_) {
    for (const RemoteContact& contact : sync.contacts) {
      const auto before = contacts_->find(contact.id);
      if (before == contacts_->end() || before->second != contact) lines.push_back(contactLine(contact, acceptHint(contact)));
    }
    for (const auto& [id, contact] : *contacts_) {
      if (!now.contains(id)) lines.push_back(removedText(contact));
    }
  }
  // The new list replaces the old one whole, so a contact missing from this synchronisation is
  // reported as gone once.
  contacts_ = std::move(now);
  return lines;
}

}  // namespace murvel::cli
