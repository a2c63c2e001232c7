// What the service clears away on its own: sessions nobody has used for a long time, invitations
// that can no longer register anyone, and attachment contents that no attachment names (an
// upload cut off by a crash, or a file renamed into place whose row never committed).
//
// A file is only an orphan once it is older than `fileGrace`: an upload still streaming touches
// its temporary at least every body timeout, and one waiting for a worker or the write lock
// holds it unchanged for a while. Within this process the commit window is closed exactly by
// AttachmentFolder's commit guard; the age also covers a second process on the same folder.
// Contents kept in the database are written before the transaction that links them, claimed by a
// lock of the uploader's session until then: the sweep there removes what no row names and no
// upload claims.
#pragma once

#include "server/service/AttachmentStore.h"
#include "server/store/ServiceStore.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace murvel::server {

struct HousekeepingOptions {
  std::int64_t sessionDays = 90;  // a session unused for longer stops working
  std::chrono::seconds fileGrace = std::chrono::hours(1);
};

struct SweepReport {
  std::int64_t sessions = 0, invites = 0, temporaries = 0, orphans = 0;
  std::vector<SessionEnd> endedSessions = {};  // the sessions removed, whose streams are to end
  bool empty() const { return sessions + invites + temporaries + orphans == 0; }
  /// "сеансов 2, приглашений 0, …" for the service's log.
  std::string text() const;
};

class Housekeeping {
 public:
  Housekeeping(ServiceStore& store, AttachmentStore& files, HousekeepingOptions options)
      : store_(store), files_(files), options_(options) {}

  /// One pass over the database and the attachment contents.
  SweepReport sweep();
  /// The oldest last use a session may have now and still be valid.
  std::string sessionCutoff() const;
  const HousekeepingOptions& options() const { return options_; }

 private:
  ServiceStore& store_;
  AttachmentStore& files_;
  HousekeepingOptions options_;
};

}  // namespace murvel::server
