// The stdio side of the server: reading request lines and writing reply lines.
//
// Only this module touches stdout, and nothing but protocol replies ever goes there: the host
// reads every stdout line as JSON-RPC. Every handled line ends with a flush, because the host
// waits for the reply before it sends the next request.
#pragma once

#include "core/text/Json.h"
#include "mcp/Dispatch.h"
#include "mcp/Reply.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace murvel {

/// Handles one input line (terminator already removed): trims it, parses it and dispatches the
/// object or the batch, passing each reply to `emit` in order. Never throws: a message whose
/// handling fails is answered with -32603 "Internal error" (nothing for a notification) and
/// logged on stderr; the other messages of a batch are answered as usual.
void handleLine(std::string_view line, Dispatcher& dispatcher, const std::function<void(const Reply&)>& emit);

/// Reads lines of any length from a FILE*, dropping "\n" or "\r\n"; the last line may lack its
/// terminator.
class LineReader {
 public:
  explicit LineReader(std::FILE* in) : in_(in) {}
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  std::optional<std::string_view> next();

 private:
  std::FILE* in_;
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
};

/// Writes reply lines to a FILE*. Returns false once the other side has gone away.
class ReplyWriter {
 public:
  explicit ReplyWriter(std::FILE* out) : out_(out) {}
  bool write(const Reply& message);
  bool flush();

 private:
  std::FILE* out_;
  bool broken_ = false;
};

/// The whole server loop over stdin/stdout until end of input (or a closed stdout).
void runLineLoop(std::FILE* in, std::FILE* out, Dispatcher& dispatcher);

}  // namespace murvel
