// The sinks between the Api and the event hub.
#include "server/http/HubFeed.h"

#include <iostream>

namespace murvel::server {

void feedEventHub(Api& api, EventHub& hub) {
  api.setChangeSink([&hub](const std::vector<std::int64_t>& users, std::int64_t seq) { hub.publish(users, seq); });
  api.setSessionEndSink([&hub](const std::vector<SessionEnd>& ended) { hub.endSessions(ended); });
  // Other instances' changes reach these streams too; this instance's own are announced above,
  // at commit, and their echo from the database is dropped.
  api.setOutsideChangeSink([&hub, &api](const OutsideChange& change) {
    if (change.everyone && change.seq > 0) {
      hub.publishToAll(change.seq);
    } else if (change.seq > 0) {
      hub.publish(change.users, change.seq);
    }
    hub.endSessions(change.ended);
    if (!change.everyone) return;
    try {
      hub.endSessions(api.endedAmong(hub.openSessions()));
    } catch (const std::exception& e) {
      // The next time notices may have been missed checks again.
      std::cerr << "Не удалось проверить сеансы открытых потоков событий: " << e.what() << std::endl;
    }
  });
}

void stopFeedingEventHub(Api& api) {
  api.setOutsideChangeSink(nullptr);
  api.setSessionEndSink(nullptr);
  api.setChangeSink(nullptr);
}

}  // namespace murvel::server
