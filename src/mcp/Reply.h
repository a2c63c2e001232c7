// One reply line as the server sends it. Most replies are small documents. A tool's result is
// kept as its parts, the text and the record already written as compact JSON, and goes out piece
// by piece: a listing of ten thousand tasks is neither built as a tree nor held a second time
// as one line.
#pragma once

#include "core/text/Json.h"
#include "tools/ToolCall.h"

#include <cstdio>
#include <optional>
#include <string>

namespace murvel {

class Reply {
 public:
  // Every reply but a tool's result is a document.
  Reply(json::object message) : message_(std::move(message)) {}  // NOLINT(google-explicit-constructor)
  /// The reply to the tools/call request `id`: {"content": [{"type": "text", "text"}]} with
  /// "structuredContent" and "isError" when the result has them.
  Reply(const json::value& id, ToolResult result);

  /// The line without its line feed: compact JSON, valid UTF-8.
  std::string compact() const;
  /// Writes compact() to `out`. False when the stream fails; a reply cut short by an exception
  /// ends its line first, so that nothing written next runs into it.
  bool write(std::FILE* out) const;

 private:
  template <class Put>
  bool putToolResult(Put&& put) const;

  json::object message_;
  std::optional<ToolResult> tool_;
};

}  // namespace murvel
