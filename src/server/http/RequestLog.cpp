// Request log lines.
#include "server/http/RequestLog.h"

#include "server/http/Target.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace murvel::server {

std::string formatRequestLog(const RequestLogEntry& entry) {
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::string line = stamp;
  line += ' ';
  // A method the parser did not know is the client's text: keep it short and printable.
  for (const char c : entry.method.substr(0, 16)) line += (c > ' ' && c < 127) ? c : '?';
  line += ' ';
  for (const char c : targetForLog(entry.target.substr(0, 512))) line += (c > ' ' && c < 127) ? c : '?';
  char tail[96];
  std::snprintf(tail, sizeof tail, " %u %llu %.1fms user=%lld", entry.status,
                static_cast<unsigned long long>(entry.bytes), entry.milliseconds, static_cast<long long>(entry.user));
  line += tail;
  if (!entry.client.empty()) {
    line += " from=";
    for (const char c : entry.client.substr(0, 64)) line += (c > ' ' && c < 127) ? c : '?';
  }
  if (!entry.endpoint.empty()) {
    // The row as the table writes it, without its method (the line starts with that).
    line += " route=";
    line += entry.endpoint.substr(entry.endpoint.find(' ') + 1);
  }
  if (!entry.detail.empty()) {
    line += " (";
    for (const char c : entry.detail.substr(0, 300)) line += c == '\n' ? ' ' : c;
    line += ')';
  }
  line += '\n';
  return line;
}

void writeRequestLog(const RequestLogEntry& entry) {
  const auto line = formatRequestLog(entry);
  // A log that cannot be written is not worth failing a request over.
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace murvel::server
