#include "core/text/RecordWriter.h"

#include "core/text/JsonWriters.h"
#include "core/text/Utf8.h"

#include <charconv>

namespace murvel {

namespace {

// A piece is closed once it is this long; it is given room for a few records more, so that
// records of the usual size never make it grow.
constexpr std::size_t kPiece = 64 * 1024;
constexpr std::size_t kPieceRoom = kPiece + 8 * 1024;

}  // namespace

RecordWriter::RecordWriter() { out_.reserve(kPieceRoom); }

void RecordWriter::closePiece() {
  // Only a string can bring bytes that are not UTF-8; each is checked as it is escaped, and a
  // piece is repaired as a whole only when one of its strings was not.
  if (!pieceValid_) out_ = text::sanitizeUtf8(out_);
  pieceValid_ = true;
  done_.push_back(std::move(out_));
}

void RecordWriter::cut() {
  if (out_.size() < kPiece) return;
  closePiece();
  out_ = std::string();
  out_.reserve(kPieceRoom);
}

void RecordWriter::separate() {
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
  afterValue_ = true;
  // Between values, so no character is split and each piece can be repaired on its own.
  cut();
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
  if (!json::appendQuotedChecked(out_, name)) pieceValid_ = false;
  out_ += ':';
  return *this;
}

RecordWriter& RecordWriter::string(std::string_view text) {
  separate();
  if (!json::appendQuotedChecked(out_, text)) pieceValid_ = false;
  afterValue_ = true;
  return *this;
}

RecordWriter& RecordWriter::integer(std::int64_t number) {
  separate();
  char digits[24];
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

RecordWriter& RecordWriter::raw(std::string_view compact, bool validUtf8) {
  separate();
  out_ += compact;
  if (!validUtf8) pieceValid_ = false;
  afterValue_ = true;
  cut();
  return *this;
}

RecordText RecordWriter::finish() && {
  closePiece();
  return std::move(done_);
}

}  // namespace murvel
