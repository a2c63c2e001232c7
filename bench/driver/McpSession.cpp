/*
 * Talks to one server process line by line and times its answers. A session runs initialize, the
 * initialized notification, then tool calls; request does the writing, the waiting and the
 * matching of replies by id, one call at a time. inspect judges a reply line in a separate step,
 * so that judging stays out of the measured time. The memory and CPU readings come from /proc and
 * need the process to be still there, so they belong before finish.
 */
#include "driver/McpSession.h"

#include "core/text/JsonLenient.h"
#include "core/text/JsonParse.h"
#include "core/text/JsonWriters.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace murvel::bench {

namespace {

constexpr auto kReplyTimeout = std::chrono::seconds(120);
constexpr std::size_t kProblemBytes = 160;

/// At most `limit` bytes of UTF-8 text, cut at a character boundary.
std::string shortened(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // Steps back over continuation bytes (10xxxxxx) so that no character is split: "жж" is 4 bytes,
  // and with a limit of 3 byte 3 is the tail of the second letter, so the cut moves to 2. The
  // ellipsis comes on top of the limit.
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text + "…";
}

}  // namespace

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Checks from the outside in: JSON object, protocol error, result, then the tool's own isError
// flag. The last one alone sets `refused`, which separates a tool that said no from a broken
// exchange.
Verdict inspect(const std::string& replyLine) {
  const auto parsed = json::tryParse(replyLine);
  const json::object* reply = parsed ? parsed->if_object() : nullptr;
  if (reply == nullptr) return {false, "not a JSON object: " + shortened(replyLine, kProblemBytes)};
  if (const json::object* error = json::optObject(*reply, "error")) {
    return {false, "JSON-RPC error: " + shortened(json::optString(*error, "message").value_or("?"), kProblemBytes)};
  }
  const json::object* result = json::optObject(*reply, "result");
  if (result == nullptr) return {false, "no result in the reply"};
  if (json::optBool(*result, "isError").value_or(false)) {
    std::string text;
    if (const json::array* content = json::optArray(*result, "content"); content && !content->empty()) {
      if (const json::object* first = content->front().if_object()) text = json::optString(*first, "text").value_or("");
    }
    return {false, "error result: " + shortened(text, kProblemBytes), true};
  }
  return {true, {}};
}

McpSession::McpSession(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env)
    : process_(argv, env), name_(argv.back()) {}

Reply McpSession::request(const std::string& method, json::object params) {
  const std::int64_t id = nextId_++;
  const std::string line =
      json::compact(json::object{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
  // The clock starts once the request is serialized, so the write is timed but the building of the
  // JSON is not.
  const auto start = Clock::now();
  process_.writeLine(line);
  for (;;) {
    std::optional<std::string> got = process_.readLine(kReplyTimeout);
    // Taken before the line is parsed, so that parsing a large reply does not count as server
    // time.
    const auto arrived = Clock::now();
    if (!got) throw std::runtime_error(name_ + ": no reply to \"" + method + "\" (the process ended or stayed silent)");
    // Only the reply carries our id; a notification in between is passed over.
    const auto parsed = json::tryParse(*got);
    const json::object* message = parsed ? parsed->if_object() : nullptr;
    const json::value* replyId = message ? message->if_contains("id") : nullptr;
    // A line that is no JSON object is returned as well, for inspect to report; passing over it
    // would mean waiting for a reply that may never come.
    if (message == nullptr || (replyId != nullptr && json::asInteger(*replyId) == id)) {
      return {std::move(*got), millisecondsBetween(start, arrived)};
    }
  }
}

Reply McpSession::initialize() {
  return request("initialize", {{"protocolVersion", "2025-06-18"},
                                {"capabilities", json::object{}},
                                {"clientInfo", json::object{{"name", "murvel-process-bench"}, {"version", "1.0.0"}}}});
}

void McpSession::initialized() {
  process_.writeLine(json::compact(json::object{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}));
}

Reply McpSession::callTool(const std::string& tool, json::object arguments) {
  return request("tools/call", {{"name", tool}, {"arguments", std::move(arguments)}});
}

namespace {

/// A member of /proc/<pid>/status given in kB, in bytes.
std::optional<std::uint64_t> statusBytes(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    // `name` includes its colon ("VmHWM:"), because the key is read up to the next blank.
    if (key == name) {
      std::uint64_t kibibytes = 0;
      if (status >> kibibytes) return kibibytes * 1024;
      return std::nullopt;
    }
    // Drops the rest of the line, or its values would be read as keys.
    status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> McpSession::peakResidentBytes() const { return statusBytes(process_.pid(), "VmHWM:"); }

std::optional<std::uint64_t> McpSession::anonymousResidentBytes() const {
  return statusBytes(process_.pid(), "RssAnon:");
}

std::optional<double> McpSession::cpuMilliseconds() const {
  // Each thread's schedstat starts with its time on a CPU in nanoseconds, user and system
  // together, counted exactly rather than in scheduler ticks.
  std::error_code error;
  const std::filesystem::path threads = "/proc/" + std::to_string(process_.pid()) + "/task";
  std::uint64_t nanoseconds = 0;
  bool any = false;
  for (const auto& thread : std::filesystem::directory_iterator(threads, error)) {
    std::ifstream schedstat(thread.path() / "schedstat");
    std::uint64_t onCpu = 0;
    // A thread can end between the listing and this read; it then adds nothing, and the others
    // still count.
    if (schedstat >> onCpu) {
      nanoseconds += onCpu;
      any = true;
    }
  }
  if (error || !any) return std::nullopt;
  return static_cast<double>(nanoseconds) / 1e6;
}

int McpSession::finish() {
  // Must come before the wait: a server that reads until its input ends would otherwise keep both
  // sides waiting.
  process_.closeStdin();
  return process_.wait();
}

}  // namespace murvel::bench
