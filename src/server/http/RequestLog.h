// The one line per request that the service writes to stderr. It names the request by method and
// path only (query values left out) and the user by id: passwords, tokens and invite codes travel
// in headers and bodies, which never reach the log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace murvel::server {

struct RequestLogEntry {
  std::string_view method;
  std::string_view target;  // as received; query values are dropped here
  unsigned status = 0;
  std::uint64_t bytes = 0;  // body bytes sent
  double milliseconds = 0;
  std::int64_t user = 0;  // 0: anonymous
  std::string_view detail;  // the cause of a failure on our side, for the operator ("" mostly)
  std::string_view client = {};  // the client's address (ClientAddress); "" when unknown
  std::string_view endpoint = {};  // the endpoint table's row, "POST /tasks/{id}"; "" when none matched
};

std::string formatRequestLog(const RequestLogEntry& entry);
/// Writes the line with one write(2), so that lines of concurrent requests never interleave.
void writeRequestLog(const RequestLogEntry& entry);

}  // namespace murvel::server
