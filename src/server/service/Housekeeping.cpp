#include "server/service/Housekeeping.h"

#include "server/service/ServiceText.h"

#include <unordered_set>

namespace murvel::server {

std::string SweepReport::text() const {
  return "сеансов " + std::to_string(sessions) + ", приглашений " + std::to_string(invites) +
         ", недокачанных файлов " + std::to_string(temporaries) + ", ничейных файлов " + std::to_string(orphans);
}

std::string Housekeeping::sessionCutoff() const { return daysFromNowText(-options_.sessionDays); }

SweepReport Housekeeping::sweep() {
  SweepReport report;
  sweepFiles(report);
  store_.write([&](StoreTx& tx) {
    report.sessions = tx.deleteSessionsUsedBefore(sessionCutoff());
    report.invites = tx.deleteSpentInvites(nowText());
  });
  return report;
}

void Housekeeping::sweepFiles(SweepReport& report) {
  // No upload can be between its rename and its commit while this runs, so the rows read below
  // name every committed file that is not an orphan. The lock is taken before the listing and
  // the write lock is never taken under it (an upload holds it while waiting for the writer).
  const auto sweeping = files_.holdForSweep();
  const auto oldest = std::filesystem::file_time_type::clock::now() - options_.fileGrace;
  std::unordered_set<std::string> named;
  store_.read([&](StoreTx& tx) {
    for (std::string& id : tx.attachmentIds()) named.insert(std::move(id));
  });
  for (const auto& entry : files_.entries()) {
    if (entry.modified > oldest) continue;
    if (entry.id.empty()) {
      files_.removeEntry(entry);
      ++report.temporaries;
    } else if (!named.contains(entry.id)) {
      files_.removeEntry(entry);
      ++report.orphans;
    }
  }
}

}  // namespace murvel::server
