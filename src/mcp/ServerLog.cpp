/*
 * Builds the complete line in memory before its single write; bytes from 0x80 up pass unchanged,
 * so UTF-8 text survives the control-character replacement.
 */
#include "mcp/ServerLog.h"

#include <unistd.h>

#include <string>

namespace murvel {

void logLine(std::string_view message) {
  std::string line = "[murvel-mcp] ";
  line.reserve(line.size() + message.size() + 1);
  for (const char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    line += (byte < 0x20 || byte == 0x7f) ? ' ' : c;
  }
  line += '\n';
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace murvel
