// What "murvel watch" says after each change event: which shared tasks and friendships changed,
// caught up by a synchronisation from the last state seen and told in the lines the shared tools
// and the friends command use.
#pragma once

#include "core/remote/MurvelAPI.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murvel::cli {

class ChangeReport {
 public:
  /// The lines for the event numbered `seq`, after synchronising from the last number seen. The
  /// first event (the stream's greeting) only sets where to start; an event that brings no number
  /// beyond the last seen (a reconnection's greeting) gives nothing and sends nothing.
  std::vector<std::string> onEvent(MurvelAPI& api, std::int64_t seq);

  /// The lines a synchronisation brings: the first line of each task it holds, then each contact
  /// that is new or changed since the last one, then each contact that is gone. The first call
  /// only learns the contacts.
  std::vector<std::string> take(const SyncResponse& sync);

 private:
  std::optional<std::int64_t> seen_;
  std::optional<std::map<std::int64_t, RemoteContact>> contacts_;
};

}  // namespace murvel::cli
