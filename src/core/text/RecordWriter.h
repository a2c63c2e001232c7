// Records written straight as compact JSON text, member by member: the tools' structured results
// and the service's replies. Built as a tree of values first, a listing or a sync of ten thousand
// tasks took as much memory again as its text and most of the time of the call. The bytes are
// those json::compact gives a tree of the same members in the same order, so a reader cannot
// tell the difference.
//
// The text is kept in pieces of about 64 KiB, each ending after a whole object: one string
// that grew by doubling would hold up to twice its length, and three times while it moves.
#pragma once

#include "core/text/Json.h"
#include "core/text/Time.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace murvel {

/// A record as compact JSON: its pieces, in order, make the text.
using RecordText = std::vector<std::string>;

class RecordWriter {
 public:
  RecordWriter();

  RecordWriter& beginObject();
  RecordWriter& endObject();
  RecordWriter& beginArray();
  RecordWriter& endArray();
  /// The name of the next member of the object being written; its value follows.
  RecordWriter& key(std::string_view name);

  RecordWriter& string(std::string_view text);
  RecordWriter& integer(std::int64_t number);
  RecordWriter& boolean(bool flag);
  /// The instant as formatIso8601 writes it.
  RecordWriter& instant(Instant at);
  /// A value built as a tree, for the small parts that exist as one already.
  RecordWriter& value(const json::value& tree);
  /// A whole value already written as compact JSON, or in an array several separated by commas;
  /// `validUtf8`: whether their strings are valid UTF-8 (when not, they are repaired as the
  /// strings written here are).
  RecordWriter& raw(std::string_view compact, bool validUtf8);

  /// The text, with any invalid UTF-8 replaced as json::compact replaces it.
  RecordText finish() &&;

 private:
  /// A comma when a value precedes at this level.
  void separate();

  /// Starts a new piece once the current one is long enough.
  void cut();
  /// Moves the current piece, repaired where needed, to the finished ones.
  void closePiece();

  RecordText done_;
  std::string out_;
  bool afterValue_ = false;
  bool pieceValid_ = true;  // every string of the current piece was valid UTF-8
};

}  // namespace murvel
