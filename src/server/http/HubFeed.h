// What feeds the event hub: the changes and ended sessions this instance commits, told at
// commit, and what other instances on the same database (or other processes on the same data
// folder) commit, as the store hears it. When some of that may have gone unheard, every stream
// is woken once (its client syncs) and the sessions of the open streams are checked again in one
// read, so that no stream outlives its session for long.
#pragma once

#include "server/http/EventHub.h"
#include "server/service/Api.h"

namespace murvel::server {

/// Connects `api`'s sinks to `hub`. Every call into the hub comes from a committing or a
/// listening thread and never blocks on a stream.
void feedEventHub(Api& api, EventHub& hub);
/// Disconnects them; returns once no call is under way (before the hub goes).
void stopFeedingEventHub(Api& api);

}  // namespace murvel::server
