#include "mcp/LineLoop.h"

#include "core/text/Unicode.h"

#include <cstdlib>

namespace murvel {

void handleLine(std::string_view raw, Dispatcher& dispatcher, const std::function<void(const json::object&)>& emit) {
  // Input is decoded as UTF-8 with repair: a broken byte sequence becomes U+FFFD, which
  // is then either part of a string or a syntax error.
  std::string repaired;
  if (!json::isValidUtf8(raw)) {
    repaired = json::sanitizeUtf8(raw);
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
    if (auto reply = dispatcher.handle(*message)) emit(*reply);
    return;
  }
  const json::array& batch = parsed->get_array();
  for (const json::value& element : batch) {
    if (!element.is_object()) return;  // a mixed array is ignored as a whole
  }
  for (const json::value& element : batch) {
    if (auto reply = dispatcher.handle(element.get_object())) emit(*reply);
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

bool ReplyWriter::write(const json::object& message) {
  if (broken_) return false;
  if (!json::writeCompact(out_, message) || std::fputc('\n', out_) == EOF) broken_ = true;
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
    handleLine(*line, dispatcher, [&](const json::object& reply) {
      writer.write(reply);
      wrote = true;
    });
    // A closed stdout means the host has gone: there is no one left to answer.
    if (wrote && !writer.flush()) return;
  }
}

}  // namespace murvel
