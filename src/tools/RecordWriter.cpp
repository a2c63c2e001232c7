/*
 * Appends JSON tokens to one string, with a single flag telling whether a value has just ended and
 * the next token needs a comma. Nesting is not checked: the caller pairs each begin with its end
 * and follows each key with one value.
 */
#include "tools/RecordWriter.h"

#include <charconv>

namespace murvel {

void RecordWriter::separate() {
  // Clearing the flag keeps a comma out after "[" or ":"; integers 1 and 2 in an array give
  // "[1,2".
  if (afterValue_) out_ += ',';
  afterValue_ = false;
}

RecordWriter& RecordWriter::beginObject() {
  separate();
  out_ += '{';
  return *this;
}

RecordWriter& RecordWriter::endObject() {
  out_ += '}';
  // Set even for an empty object, which is itself a value in its parent.
  afterValue_ = true;
  return *this;
}

RecordWriter& RecordWriter::beginArray() {
  separate();
  out_ += '[';
  return *this;
}

RecordWriter& RecordWriter::endArray() {
  out_ += ']';
  afterValue_ = true;
  return *this;
}

RecordWriter& RecordWriter::key(std::string_view name) {
  separate();
  json::appendQuoted(out_, name);
  out_ += ':';
  return *this;
}

RecordWriter& RecordWriter::string(std::string_view text) {
  separate();
  json::appendQuoted(out_, text);
  afterValue_ = true;
  return *this;
}

RecordWriter& RecordWriter::integer(std::int64_t number) {
  separate();
  char digits[24];
  // The longest number, -9223372036854775808, takes 20 characters, so the conversion cannot run
  // out of room.
  out_.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
  afterValue_ = true;
  return *this;
}

RecordWriter& RecordWriter::boolean(bool flag) {
  separate();
  out_ += flag ? "true" : "false";
  afterValue_ = true;
  return *this;
}

RecordWriter& RecordWriter::instant(Instant at) {
  separate();
  // Digits, dashes, colons and letters: nothing to escape.
  out_ += '"';
  appendIso8601(out_, at);
  out_ += '"';
  afterValue_ = true;
  return *this;
}

RecordWriter& RecordWriter::value(const json::value& tree) {
  separate();
  out_ += json::compact(tree);
  afterValue_ = true;
  return *this;
}

std::string RecordWriter::finish() && {
  if (!json::isValidUtf8(out_)) return json::sanitizeUtf8(out_);
  return std::move(out_);
}

}  // namespace murvel
