// The change-event line rules, and MurvelAPI::listen, which feeds them from the open stream.
#include "core/remote/EventStream.h"

#include "core/remote/CurlRequest.h"
#include "core/remote/MurvelAPI.h"
#include "core/text/Unicode.h"

#include <charconv>

namespace murvel {

// All state lives in members, so the pieces may be cut anywhere: "da" followed by "ta: 5\n" gives
// the same single line as one piece would.
void EventStreamParser::feed(std::string_view bytes, const Handler& onChange) {
  for (const char c : bytes) {
    const bool skipLineFeed = afterCarriageReturn_ && c == '\n';  // the second half of "\r\n"
    afterCarriageReturn_ = c == '\r';
    if (skipLineFeed) continue;
    if (c != '\r' && c != '\n') {
      // Checked before the byte is added: a line of exactly 1048576 bytes is accepted, one byte
      // more throws. In listen() the exception passes through CurlRequest, which aborts the
      // transfer and rethrows it.
      if (partial_.size() == longestLine) throw RemoteError(0, "Строка потока событий длиннее 1 МиБ");
      partial_ += c;
      continue;
    }
    // partial_ is emptied before onChange runs, so a handler that throws does not leave the old
    // line in front of the next one.
    const std::string complete = std::move(partial_);
    partial_.clear();
    if (const auto reported = line(complete)) onChange(*reported);
  }
}

void EventStreamParser::finish(const Handler& onChange) {
  if (partial_.empty()) return;
  const std::string complete = std::move(partial_);
  partial_.clear();
  if (const auto reported = line(complete)) onChange(*reported);
}

std::optional<std::int64_t> EventStreamParser::line(std::string_view line) {
  static constexpr std::string_view eventPrefix = "event:", dataPrefix = "data:";
  if (line.starts_with(eventPrefix)) {
    event_ = text::trim(line.substr(eventPrefix.size()));
    return std::nullopt;
  }
  if (line.starts_with(dataPrefix) && (event_ == "change" || event_ == "hello")) {
    return value(text::trim(line.substr(dataPrefix.size())));
  }
  return std::nullopt;
}

std::int64_t EventStreamParser::value(std::string_view text) {
  const bool signed_ = !text.empty() && (text.front() == '+' || text.front() == '-');
  // Catches the empty text and a lone sign, so text.front() below has a character to look at.
  if (text.size() == (signed_ ? 1U : 0U)) return 0;
  for (std::size_t i = signed_ ? 1 : 0; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
  }
  if (text.front() == '+') text.remove_prefix(1);  // from_chars takes "-" but not "+"
  std::int64_t result = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
  // Digits alone may still overflow: 9223372036854775808 is one above the largest value and gives
  // 0.
  return error == std::errc() && end == text.data() + text.size() ? result : 0;
}

void MurvelAPI::listen(const std::function<void(std::int64_t)>& onChange, std::stop_token stop) {
  const auto r = request("GET", "/events");
  r->header("Accept: text/event-stream");
  r->idleTimeout(timeouts_.events);
  if (stop.stop_possible()) r->stopWhen(stop);
  EventStreamParser parser;
  // Only a 200 reply is a stream; the body of any other is not read.
  r->onBody([&](long status, std::string_view bytes) {
    if (status != 200) return false;
    parser.feed(bytes, onChange);
    return true;
  });
  const CurlRequest::Outcome outcome = r->perform();
  // The status is tested before `stopped`, because the body handler's refusal of a non-200 reply
  // sets `stopped` as well. In the other order a 503 with a body would return quietly, as if the
  // caller had asked to stop.
  if (outcome.status != 0 && outcome.status != 200) {
    throw RemoteError(static_cast<int>(outcome.status),
                      "Поток событий недоступен (" + std::to_string(outcome.status) + ")");
  }
  if (outcome.stopped) return;  // the caller asked to stop
  if (outcome.code != CURLE_OK) throw connectionError(outcome.error);
  // Reached only when the server ended the stream normally; after a stop or a broken connection a
  // half-received last line is dropped, not reported.
  parser.finish(onChange);
}

}  // namespace murvel
