// Tool records written straight as compact JSON text, member by member. Built as a tree of values
// first, a listing of ten thousand tasks took as much memory again as its text and most of the
// time of the call; written directly, it is one string. The bytes are those json::compact gives
// a tree of the same members in the same order, so a host cannot tell the difference.
#pragma once

#include "core/text/Json.h"
#include "core/text/Time.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace murvel {

class RecordWriter {
 public:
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

  /// Room for `bytes` more, when the caller can tell the size ahead: a long record then grows
  /// without the copies, and the freed blocks, that doubling leaves behind.
  void reserve(std::size_t bytes) { out_.reserve(out_.size() + bytes); }

  /// The text, with any invalid UTF-8 replaced as json::compact replaces it.
  std::string finish() &&;

 private:
  /// A comma when a value precedes at this level.
  void separate();

  std::string out_;
  bool afterValue_ = false;
};

}  // namespace murvel
