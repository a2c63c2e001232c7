// A murvel_mcp process driven the way an assistant host drives it: tools/list and tools/call
// requests, one at a time, over its stdin and stdout.
#pragma once

#include <boost/json.hpp>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/model/TaskFile.h"
#include "support/Process.h"

namespace murvel::testing {

/// The text of a tool result and whether it was marked as an error.
struct ToolResult {
  std::string text;
  bool isError = false;

  friend bool operator==(const ToolResult&, const ToolResult&) = default;
  friend std::ostream& operator<<(std::ostream& out, const ToolResult& r) {
    return out << (r.isError ? "error: " : "ok: ") << r.text;
  }
};
inline ToolResult ok(std::string text) { return {std::move(text), false}; }
inline ToolResult failed(std::string text) { return {std::move(text), true}; }

/// The clock every pinned session shows, in its zone: Tuesday 10 June 2025, 14:00.
inline constexpr const char* kPinnedTime = "2025-06-10 14:00:00";
inline constexpr const char* kZone = "Europe/Moscow";

/// Whether a session can pin the clock, that is whether the libfaketime preload library is
/// installed; the reason when it cannot.
std::optional<std::string> whyClockCannotBePinned();

/// The environment of a session: the data directory, the zone kZone and, with `pinClock`, the
/// clock standing still at kPinnedTime. Other programs run with it see what the session sees.
std::map<std::string, std::string> toolEnvironment(const std::filesystem::path& dataDir, bool pinClock);

/// An open task without notes or deadline, as a task file would hold it.
inline TaskItem makeTask(std::string id, std::string title, TaskList list, Instant createdAt) {
  return {.id = std::move(id),
          .title = std::move(title),
          .list = std::move(list),
          .createdAt = createdAt,
          .updatedAt = createdAt};
}

/// `item` with a deadline, its time-of-day flag as a task file may hold it (absent, or a flag).
inline TaskItem withDeadline(TaskItem item, Instant deadline, std::optional<bool> hasTime) {
  item.deadline = deadline;
  item.deadlineHasTime = hasTime;
  return item;
}
/// `item` finished, at `completedAt` when given.
inline TaskItem finished(TaskItem item, std::optional<Instant> completedAt) {
  item.isDone = true;
  item.completedAt = completedAt;
  return item;
}

/// The task file of a data directory, written and read as the companion application would.
void writeTaskFile(const std::filesystem::path& dataDir, const TaskFile& file);
TaskFile readTaskFile(const std::filesystem::path& dataDir);

/// One JSON-RPC request line (without its "\n"), as a host writes it.
std::string requestLine(int id, const std::string& method, boost::json::object params);
/// The "params" of a tools/call request.
boost::json::object toolCallParams(const std::string& name, const boost::json::object& arguments);
/// The text and the error mark of the "result" of a tools/call. Throws for a result a host would
/// not accept: other than one text part, or an "isError" other than true.
ToolResult toolResult(const boost::json::object& result);

class ToolSession {
 public:
  /// Starts murvel_mcp on `dataDir` in the zone kZone; with `pinClock`, its clock stands still at
  /// kPinnedTime (call whyClockCannotBePinned first). A `launcher` (a program and its words)
  /// runs the server in its stead, as `prlimit` does.
  ToolSession(const std::filesystem::path& dataDir, bool pinClock, std::vector<std::string> launcher = {});
  /// Starts murvel_mcp with exactly `environment`.
  explicit ToolSession(const std::map<std::string, std::string>& environment);

  ToolResult call(const std::string& name, const boost::json::object& arguments = {});
  /// The whole "result" of a tools/call: the content, "isError" and "structuredContent".
  boost::json::object callResult(const std::string& name, const boost::json::object& arguments = {});
  /// The "tools" array of a tools/list reply.
  boost::json::array listTools();

 private:
  boost::json::object request(const std::string& method, boost::json::object params);

  Process process_;
  int nextId_ = 1;
};

}  // namespace murvel::testing
