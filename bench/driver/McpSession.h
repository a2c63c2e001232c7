// One MCP server child spoken to the way a host does: a JSON-RPC request per line on its stdin,
// its reply read from its stdout, and the time between the two.
#pragma once

#include "core/text/Json.h"
#include "support/Process.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murvel::bench {

using Clock = std::chrono::steady_clock;

/// Milliseconds between two moments.
double millisecondsBetween(Clock::time_point from, Clock::time_point to);

struct Reply {
  std::string line;   // the reply as it arrived, without its "\n"
  double ms = 0;      // from the request's write to the reply's arrival
};

/// Whether a reply line is a usable result: a JSON-RPC result that is not a tool error.
/// `problem` then says what came instead ("error result: …", "JSON-RPC error: …").
struct Verdict {
  bool ok = false;
  std::string problem;
  bool refused = false;  // the tool answered with an error result (not a protocol error)
};
Verdict inspect(const std::string& replyLine);

class McpSession {
 public:
  /// Starts the server; the child's environment is ours with `env` laid over it.
  McpSession(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);

  /// Sends a request and waits for its reply, passing over lines that are not its reply
  /// (notifications). Throws std::runtime_error when the server ends or stays silent.
  Reply request(const std::string& method, json::object params);
  /// "initialize" as a host sends it first.
  Reply initialize();
  /// The "initialized" notification that follows the initialize reply.
  void initialized();
  /// A "tools/call" of `tool` with `arguments`.
  Reply callTool(const std::string& tool, json::object arguments);

  /// The peak resident set (VmHWM) so far, in bytes; nothing when it cannot be read.
  std::optional<std::uint64_t> peakResidentBytes() const;
  /// The anonymous resident memory (RssAnon: the heap and stacks, no mapped files) now, in bytes.
  std::optional<std::uint64_t> anonymousResidentBytes() const;
  /// The CPU time (user and system) the server's threads have used so far, in milliseconds.
  std::optional<double> cpuMilliseconds() const;

  /// Closes the server's stdin and waits for it to end; its exit status.
  int finish();

 private:
  testing::Process process_;
  std::string name_;
  std::int64_t nextId_ = 1;
};

}  // namespace murvel::bench
