#include "mcp/Reply.h"

#include "core/text/JsonWriters.h"
#include "core/text/Utf8.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace murvel {

namespace {

// The text is escaped this many bytes at a time.
constexpr std::size_t kTextPiece = 64 * 1024;

}  // namespace

Reply::Reply(const json::value& id, ToolResult result)
    : message_{{"jsonrpc", "2.0"}, {"id", id}}, tool_(std::move(result)) {}

// The bytes json::compact gives the reply as a document, in the order of its members.
template <class Put>
bool Reply::putToolResult(Put&& put) const {
  std::string head = json::compact(message_);
  head.pop_back();  // the closing brace: the result follows
  head += R"(,"result":{"content":[{"type":"text","text":")";
  if (!put(head)) return false;

  // The text is escaped a piece at a time, each piece checked for UTF-8 in the same pass. A piece
  // ends before a byte that starts a character, so that none is split; at most three bytes go
  // back, as far as a valid sequence reaches.
  const auto pieceEnd = [](std::string_view text, std::size_t at) {
    std::size_t end = std::min(text.size(), at + kTextPiece);
    for (int back = 0; back < 3 && end < text.size() && end > at + 1 &&
                       (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;
         ++back)
      --end;
    return end;
  };
  std::string repaired;
  std::string_view text = tool_->quotedText ? std::string_view() : std::string_view(tool_->text);
  if (tool_->quotedText && !put(*tool_->quotedText)) return false;
  std::string piece;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = pieceEnd(text, at);
    piece.clear();
    if (!json::appendQuotedChecked(piece, text.substr(at, end - at)) && repaired.empty()) {
      // Everything before `at` was valid, so it ends with a whole character, and repairing the
      // rest gives what repairing the whole text would. Escapes replace ASCII bytes with ASCII
      // bytes, so repairing before escaping gives what repairing the escaped text would.
      repaired = text::sanitizeUtf8(text.substr(at));
      text = repaired;
      at = 0;
      continue;
    }
    // Escaping works byte by byte, so the pieces join up; only the quotes of each are dropped.
    if (!put(std::string_view(piece).substr(1, piece.size() - 2))) return false;
    at = end;
  }

  std::string tail = "\"}]";
  if (tool_->structured) {
    tail += R"(,"structuredContent":)";
    if (!put(tail)) return false;
    for (const std::string& piece : *tool_->structured) {
      if (!put(piece)) return false;
    }
    tail.clear();
  }
  if (tool_->isError) tail += R"(,"isError":true)";
  tail += "}}";
  return put(tail);
}

std::string Reply::compact() const {
  if (!tool_) return json::compact(message_);
  std::string line;
  putToolResult([&](std::string_view bytes) {
    line.append(bytes);
    return true;
  });
  return line;
}

bool Reply::write(std::FILE* out) const {
  if (!tool_) return json::writeCompact(out, message_);
  try {
    return putToolResult([&](std::string_view bytes) { return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size(); });
  } catch (...) {
    std::fputc('\n', out);
    throw;
  }
}

}  // namespace murvel
