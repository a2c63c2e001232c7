/*
 * Runs the MCP server as a child process and talks JSON-RPC to it, one line per message. A tool
 * call goes from call through callResult to request, which writes the line, waits for the reply
 * and returns its "result"; toolResult then reduces that to text and an error mark. The
 * environment builder fixes the data directory, the zone and, if asked, the clock. The task file
 * helpers encode and decode tasks.json directly, without going through the server.
 */
#include "support/ToolSession.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "core/model/TaskFileCodec.h"
#include "support/TempDir.h"

namespace murvel::testing {

namespace {

constexpr const char* kFakeTimeLibrary = MURVEL_FAKETIME_LIBRARY;

}  // namespace

std::map<std::string, std::string> toolEnvironment(const std::filesystem::path& dataDir, bool pinClock) {
  std::map<std::string, std::string> env{{"MURVEL_DATA_DIR", dataDir.string()}, {"TZ", kZone}};
  if (pinClock) {
    env["LD_PRELOAD"] = kFakeTimeLibrary;
    env["FAKETIME"] = kPinnedTime;  // an absolute time without "@": the clock stands still
#ifdef MURVEL_SANITIZED_BUILD
    // The sanitizer runtime insists on coming first among the loaded libraries; the preloaded
    // clock only replaces time functions, which the sanitizers do not need to see first.
    const char* options = std::getenv("ASAN_OPTIONS");
    // Options already set are kept, with this one added after a colon, the separator of that
    // variable.
    env["ASAN_OPTIONS"] = std::string(options != nullptr ? options : "") + ":verify_asan_link_order=0";
#endif
  }
  return env;
}

std::optional<std::string> whyClockCannotBePinned() {
  // Looks for the library file and nothing more; it does not try to load it.
  if (!std::filesystem::exists(kFakeTimeLibrary)) return std::string("no libfaketime at ") + kFakeTimeLibrary;
  return std::nullopt;
}

void writeTaskFile(const std::filesystem::path& dataDir, const TaskFile& file) {
  writeFile(dataDir / "tasks.json", encodeTaskFile(file));
}

TaskFile readTaskFile(const std::filesystem::path& dataDir) { return decodeTaskFile(readFile(dataDir / "tasks.json")); }

namespace {

// The server binary goes last, so a launcher receives it as the command to run. With an empty
// launcher the binary is itself the program.
std::vector<std::string> withServer(std::vector<std::string> launcher) {
  launcher.emplace_back(MURVEL_MCP_BINARY);
  return launcher;
}

}  // namespace

ToolSession::ToolSession(const std::filesystem::path& dataDir, bool pinClock, std::vector<std::string> launcher)
    : process_(withServer(std::move(launcher)), toolEnvironment(dataDir, pinClock)) {}

ToolSession::ToolSession(const std::map<std::string, std::string>& environment)
    : process_(withServer({}), environment) {}

std::string requestLine(int id, const std::string& method, boost::json::object params) {
  return boost::json::serialize(
      boost::json::object{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
}

// Sends one request and blocks until its reply, so at most one is outstanding. Ids count up from 1
// for each session.
boost::json::object ToolSession::request(const std::string& method, boost::json::object params) {
  const int id = nextId_++;
  process_.writeLine(requestLine(id, method, std::move(params)));
  const std::optional<std::string> line = process_.readLine(std::chrono::seconds(60));
  // No line within 60 seconds throws, so a silent server fails the test instead of hanging it.
  if (!line) throw std::runtime_error("no reply to " + method);
  boost::json::object reply = boost::json::parse(*line).as_object();
  // The ids must match, otherwise a stray or late line would be taken for this answer.
  if (reply.at("id") != id) throw std::runtime_error("reply to another request: " + *line);
  // A JSON-RPC error reply has no "result", so at() throws here. Errors of a tool arrive
  // differently, inside a result marked "isError".
  return reply.at("result").as_object();
}

boost::json::object toolCallParams(const std::string& name, const boost::json::object& arguments) {
  return {{"name", name}, {"arguments", arguments}};
}

boost::json::object ToolSession::callResult(const std::string& name, const boost::json::object& arguments) {
  return request("tools/call", toolCallParams(name, arguments));
}

ToolResult ToolSession::call(const std::string& name, const boost::json::object& arguments) {
  return toolResult(callResult(name, arguments));
}

ToolResult toolResult(const boost::json::object& result) {
  const boost::json::array& content = result.at("content").as_array();
  if (content.size() != 1) throw std::runtime_error("a tool result with " + std::to_string(content.size()) + " parts");
  // A success carries no "isError" member at all.
  const boost::json::value* isError = result.if_contains("isError");
  if (isError != nullptr && *isError != true) throw std::runtime_error("\"isError\" other than true");
  // After the check above, a member that is present can only be true, so its presence alone gives
  // the flag.
  return {std::string(content[0].at("text").as_string()), isError != nullptr};
}

boost::json::array ToolSession::listTools() { return request("tools/list", {}).at("tools").as_array(); }

}  // namespace murvel::testing
