// The strict reading of the remote service's records on arbitrary JSON: every record kind either
// refuses the document with a DecodeError or gives a record that writes back to JSON which reads
// again to the same record, and writes the same way twice. The derived properties must hold on
// whatever was read.
//
// Input layout: byte 0 picks the record kind; the rest is the reply body.
#include "core/remote/Account.h"
#include "core/remote/RemoteRecords.h"
#include "core/text/JsonParse.h"
#include "core/text/JsonWriters.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace {

using namespace murvel;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

// Records with equality and hashing: equal records hash alike.
void checkProperties(const RemoteTask& task) {
  require(!task.needsMe() || !task.deleted);
  require(!task.isOpen() || !task.deleted);
  require(!task.statusTitle().empty() || (task.status.empty() && !task.deleted));
  // A day-only deadline is midnight UTC of that day.
  if (const auto instant = task.deadlineDate(); instant && task.deadline->size() == 10) {
    require(instant->time_since_epoch() % std::chrono::days(1) == std::chrono::milliseconds(0));
  }
}
template <class Record>
void checkProperties(const Record&) {}

template <class Record>
bool same(const Record& a, const Record& b) {
  if constexpr (std::is_same_v<Record, SyncResponse>) {
    return json::compact(toJson(a)) == json::compact(toJson(b));  // no equality of its own
  } else {
    if (!(a == b)) return false;
    if constexpr (!std::is_same_v<Record, Account>) require(hashValue(a) == hashValue(b));
    return true;
  }
}

template <class Record>
void roundTrip(const json::value& document) {
  Record record;
  try {
    record = fromJson<Record>(document);
  } catch (const json::DecodeError&) {
    return;
  }
  checkProperties(record);
  const std::string written = json::compact(toJson(record));
  Record again;
  try {
    again = fromJson<Record>(json::parse(written));
  } catch (const json::DecodeError&) {
    __builtin_trap();  // we wrote a record we cannot read
  }
  require(same(record, again));
  require(json::compact(toJson(again)) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto document = json::tryParse(body);
  if (!document) return 0;
  switch (data[0] % 7) {
    case 0: roundTrip<RemoteUser>(*document); break;
    case 1: roundTrip<RemoteContact>(*document); break;
    case 2: roundTrip<RemoteAttachment>(*document); break;
    case 3: roundTrip<RemoteHistoryItem>(*document); break;
    case 4: roundTrip<RemoteTask>(*document); break;
    case 5: roundTrip<SyncResponse>(*document); break;
    default: roundTrip<Account>(*document); break;
  }
  return 0;
}
