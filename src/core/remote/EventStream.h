// The line rules of the server's change-event stream, apart from the network so that they can
// be tested and fuzzed on their own. Lines end at "\n", "\r" or "\r\n".
//
// "event:" sets the current event name (trimmed of white space), which stays until the next
// "event:" line. "data:" under the event "change" or "hello" reports its value: a decimal
// integer with an optional sign, 0 when it is anything else. Every other line is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace murvel {

class EventStreamParser {
 public:
  using Handler = std::function<void(std::int64_t)>;

  /// The longest line kept: a server that never ends a line would otherwise grow it without bound.
  static constexpr std::size_t longestLine = std::size_t{1} << 20;

  /// Takes bytes as they arrive (a line may be split anywhere, even between "\r" and "\n") and
  /// calls onChange for every reported value, in order. A line longer than longestLine is a
  /// RemoteError (status 0): the stream is not worth following further.
  void feed(std::string_view bytes, const Handler& onChange);
  /// The stream ended: a last line without a line break counts as a line.
  void finish(const Handler& onChange);

  /// One whole line without its line break; the value to report, if any.
  std::optional<std::int64_t> line(std::string_view line);

  /// "+17" -> 17, "-3" -> -3; empty, not a number or outside 64 bits -> 0.
  static std::int64_t value(std::string_view text);

 private:
  std::string event_;
  std::string partial_;
  bool afterCarriageReturn_ = false;
};

}  // namespace murvel
