/*
 * Sweeps attachment contents first, then deletes long-unused sessions and spent invitations in one
 * write transaction, gathering both results into one report.
 */
#include "server/service/Housekeeping.h"

#include "server/service/ServiceText.h"

namespace murvel::server {

std::string SweepReport::text() const {
  return "сеансов " + std::to_string(sessions) + ", приглашений " + std::to_string(invites) +
         ", недокачанных файлов " + std::to_string(temporaries) + ", ничейных файлов " + std::to_string(orphans);
}

// Negated to count back from now: sessionDays = 90 gives 90 days ago.
std::string Housekeeping::sessionCutoff() const { return daysFromNowText(-options_.sessionDays); }

SweepReport Housekeeping::sweep() {
  SweepReport report;
  // Kept outside the write below because this sweep opens a transaction of its own.
  const ContentSweep files = files_.sweep(store_, options_.fileGrace);
  report.temporaries = files.temporaries;
  report.orphans = files.orphans;
  store_.write([&](StoreTx& tx) {
    for (const SessionRef& session : tx.deleteSessionsUsedBefore(sessionCutoff()))
      report.endedSessions.push_back(SessionEnd{session.user, session.key});
    report.sessions = static_cast<std::int64_t>(report.endedSessions.size());
    // Shares the transaction that deletes these sessions.
    tx.announceEnded(report.endedSessions);
    report.invites = tx.deleteSpentInvites(nowText());
  });
  return report;
}

}  // namespace murvel::server
