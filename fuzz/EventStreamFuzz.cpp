// The change-event line rules on arbitrary bytes: however the stream is cut into pieces on its way
// in (even between "\r" and "\n"), the parser reports the same values as when it gets the whole
// stream at once, and the same as a plain line splitter handing it one line at a time.
//
// Input layout: byte 0 seeds the cut points; the rest is the stream.
#include "core/remote/EventStream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace {

using murvel::EventStreamParser;
using Values = std::vector<std::int64_t>;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

Values whole(std::string_view stream) {
  Values values;
  const auto record = [&](std::int64_t v) { values.push_back(v); };
  EventStreamParser parser;
  parser.feed(stream, record);
  parser.finish(record);
  return values;
}

Values inPieces(std::string_view stream, unsigned seed) {
  Values values;
  const auto record = [&](std::int64_t v) { values.push_back(v); };
  EventStreamParser parser;
  std::minstd_rand random(seed + 1);
  // Mostly short pieces, with empty ones and single bytes among them.
  std::uniform_int_distribution<std::size_t> length(0, 1 + (seed % 16));
  while (!stream.empty()) {
    const std::size_t n = std::min(length(random), stream.size());
    parser.feed(stream.substr(0, n), record);
    stream.remove_prefix(n);
  }
  parser.finish(record);
  return values;
}

// The reference: lines end at "\r\n", "\r" or "\n"; a last line without an end is still a line.
Values lineByLine(std::string_view stream) {
  Values values;
  EventStreamParser parser;
  while (!stream.empty()) {
    const std::size_t end = stream.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      if (const auto v = parser.line(stream)) values.push_back(*v);
      break;
    }
    if (const auto v = parser.line(stream.substr(0, end))) values.push_back(*v);
    const bool crlf = stream[end] == '\r' && end + 1 < stream.size() && stream[end + 1] == '\n';
    stream.remove_prefix(end + (crlf ? 2 : 1));
  }
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
  const Values expected = whole(stream);
  require(inPieces(stream, data[0]) == expected);
  require(lineByLine(stream) == expected);
  return 0;
}
