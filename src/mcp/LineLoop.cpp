#include "mcp/LineLoop.h"

#include "core/text/JsonLenient.h"
#include "core/text/JsonParse.h"
#include "core/text/JsonWriters.h"
#include "core/text/Unicode.h"
#include "core/text/Utf8.h"
#include "mcp/ServerLog.h"

#include <cstdlib>
#include <exception>
#include <string>

namespace murvel {

namespace {

using Emit = std::function<void(const Reply&)>;

// The exception being handled, as text for the log.
std::string currentExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception of unknown type";
  }
}

// At most a few hundred bytes of a text that came from a request or an exception, cut between
// characters, so that one log line stays readable.
std::string_view clipped(std::string_view text) {
  constexpr std::size_t limit = 200;
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Logs the exception being handled. Never throws: a line that cannot even be built (no memory
// left) is dropped rather than let the failure escape the boundary.
void logInternalError(std::string_view method) noexcept {
  try {
    const std::string what = currentExceptionText();
    std::string message = "internal error";
    if (!method.empty()) message.append(" in ").append(clipped(method));
    message.append(": ").append(clipped(what));
    logLine(message);
  } catch (...) {
  }
}

// The error boundary of one message. Whatever escapes the dispatcher or the writing of its reply
// (building the tools on the first tools/list, memory running out, a fault of ours) becomes an
// "Internal error" reply to that request and a line in the log, and the loop goes on: an
// exception let through would end the server, and the host with it would lose the person's tools.
void answer(const json::object& message, Dispatcher& dispatcher, const Emit& emit) {
  try {
    if (auto reply = dispatcher.handle(message)) emit(*reply);
  } catch (...) {
    logInternalError(json::optString(message, "method").value_or(""));
    if (auto reply = Dispatcher::internalErrorReply(message)) emit(*reply);
  }
}

void handleMessages(std::string_view raw, Dispatcher& dispatcher, const Emit& emit) {
  // Input is decoded as UTF-8 with repair: a broken byte sequence becomes U+FFFD, which
  // is then either part of a string or a syntax error.
  std::string repaired;
  if (!text::isValidUtf8(raw)) {
    repaired = text::sanitizeUtf8(raw);
    raw = repaired;
  }
  const std::string line = text::trim(raw);
  if (line.empty()) return;

  const std::optional<json::value> parsed = json::tryParse(line);
  if (!parsed || !(parsed->is_object() || parsed->is_array())) {
    emit(Dispatcher::parseErrorReply());
    return;
  }
  if (const json::object* message = parsed->if_object()) {
    answer(*message, dispatcher, emit);
    return;
  }
  const json::array& batch = parsed->get_array();
  for (const json::value& element : batch) {
    if (!element.is_object()) return;  // a mixed array is ignored as a whole
  }
  // Each element has a boundary of its own: one that fails does not cost the others their replies.
  for (const json::value& element : batch) answer(element.get_object(), dispatcher, emit);
}

}  // namespace

void handleLine(std::string_view raw, Dispatcher& dispatcher, const Emit& emit) {
  try {
    handleMessages(raw, dispatcher, emit);
  } catch (...) {
    // The line failed before its messages could be told apart (no memory to parse a huge batch,
    // say): there is no id to answer with, so the reply carries null, as a parse error does.
    logInternalError({});
    try {
      emit(Dispatcher::internalErrorReply());
    } catch (...) {
      // Not even this small reply could be written: there is nothing left to tell the host.
    }
  }
}

LineReader::~LineReader() { std::free(buffer_); }

std::optional<std::string_view> LineReader::next() {
  const ssize_t n = ::getline(&buffer_, &capacity_, in_);
  if (n < 0) return std::nullopt;
  std::string_view line(buffer_, static_cast<std::size_t>(n));
  if (!line.empty() && line.back() == '\n') {
    line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  return line;
}

bool ReplyWriter::write(const Reply& message) {
  if (broken_) return false;
  if (!message.write(out_) || std::fputc('\n', out_) == EOF) broken_ = true;
  return !broken_;
}

bool ReplyWriter::flush() {
  if (!broken_ && std::fflush(out_) != 0) broken_ = true;
  return !broken_;
}

void runLineLoop(std::FILE* in, std::FILE* out, Dispatcher& dispatcher) {
  LineReader reader(in);
  ReplyWriter writer(out);
  while (const auto line = reader.next()) {
    bool wrote = false;
    handleLine(*line, dispatcher, [&](const Reply& reply) {
      writer.write(reply);
      wrote = true;
    });
    // A closed stdout means the host has gone: there is no one left to answer.
    if (wrote && !writer.flush()) return;
  }
}

}  // namespace murvel
