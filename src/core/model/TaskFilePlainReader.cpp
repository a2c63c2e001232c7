// The quick reader of the task file (see TaskFilePlainReader.h): a cursor that steps over the
// writer's fixed pieces (braces, indentation, quoted names with " : ", separators) and reads the
// values between them. Every failure, of layout or of value, is the same answer: nothing.
#include "core/model/TaskFilePlainReader.h"

#include "core/text/Time.h"
#include "core/text/Utf8.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

namespace murvel {

namespace {

// Whether eight bytes hold a '\\' or a control character (below 0x20).
bool anyEscapeOrControl(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  const std::uint64_t backslashes = w ^ (ones * '\\');
  return (((w - ones * 0x20) & ~w & highs) | ((backslashes - ones) & ~backslashes & highs)) != 0;
}

// Whether the text between two quotes is a string's whole value as it stands: no escape, no
// control character, valid UTF-8. (It holds no '"': the closing quote is the first one.) One pass:
// eight plain ASCII bytes at a time, else one character at a time.
bool isPlainText(std::string_view s) {
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  std::size_t i = 0;
  while (i < s.size()) {
    if (i + 8 <= s.size()) {
      std::uint64_t w = 0;
      std::memcpy(&w, s.data() + i, sizeof w);
      if ((w & highs) == 0) {
        if (anyEscapeOrControl(w)) return false;
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == '\\') return false;
      ++i;
      continue;
    }
    const std::size_t n = text::utf8SequenceLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  std::size_t at() const { return at_; }
  bool atEnd() const { return at_ == text_.size(); }

  // Steps over `piece` when the text goes on with it.
  bool skip(std::string_view piece) {
    if (text_.substr(at_, piece.size()) != piece) return false;
    at_ += piece.size();
    return true;
  }

  bool text(std::string& out) {
    if (!skip("\"")) return false;
    const void* close = std::memchr(text_.data() + at_, '"', text_.size() - at_);
    if (close == nullptr) return false;
    const std::string_view content = text_.substr(at_, static_cast<std::size_t>(static_cast<const char*>(close) - text_.data()) - at_);
    if (!isPlainText(content)) return false;
    out.assign(content);
    at_ += content.size() + 1;
    return true;
  }

  // An instant as the writer writes it: "2025-03-01T09:30:00Z" (the form with an offset reads
  // the same but is not what the writer gives).
  bool date(Instant& out) {
    constexpr std::size_t length = 20;
    if (!skip("\"") || text_.size() - at_ < length + 1 || text_[at_ + length - 1] != 'Z' || text_[at_ + length] != '"') {
      return false;
    }
    const std::optional<Instant> instant = parseIso8601(text_.substr(at_, length));
    if (!instant) return false;
    out = *instant;
    at_ += length + 1;
    return true;
  }

  bool date(std::optional<Instant>& out) { return date(out.emplace()); }

  bool boolean(bool& out) {
    if (skip("true")) {
      out = true;
    } else if (skip("false")) {
      out = false;
    } else {
      return false;
    }
    return true;
  }

  bool boolean(std::optional<bool>& out) { return boolean(out.emplace()); }

  // A whole number as the writer writes it (no leading zero, no "-0", nothing but digits).
  bool integer(std::int64_t& out) {
    const char* first = text_.data() + at_;
    const std::from_chars_result read = std::from_chars(first, text_.data() + text_.size(), out);
    if (read.ec != std::errc()) return false;
    char written[24];
    const std::to_chars_result again = std::to_chars(written, written + sizeof written, out);
    const std::size_t length = static_cast<std::size_t>(read.ptr - first);
    if (static_cast<std::size_t>(again.ptr - written) != length || std::memcmp(written, first, length) != 0) return false;
    at_ += length;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

bool readGroup(Cursor& c, TaskGroup& group) {
  return c.skip("    {\n      \"id\" : ") && c.text(group.id) && c.skip(",\n      \"symbol\" : ") && c.text(group.symbol) &&
         c.skip(",\n      \"title\" : ") && c.text(group.title) && c.skip("\n    }");
}

bool readTask(Cursor& c, TaskItem& t) {
  if (!c.skip("    {\n")) return false;
  if (c.skip("      \"completedAt\" : ") && !(c.date(t.completedAt) && c.skip(",\n"))) return false;
  if (!c.skip("      \"createdAt\" : ") || !c.date(t.createdAt)) return false;
  if (c.skip(",\n      \"deadline\" : ") && !c.date(t.deadline)) return false;
  if (c.skip(",\n      \"deadlineHasTime\" : ") && !c.boolean(t.deadlineHasTime)) return false;
  return c.skip(",\n      \"id\" : ") && c.text(t.id) && c.skip(",\n      \"isDone\" : ") && c.boolean(t.isDone) &&
         c.skip(",\n      \"list\" : ") && c.text(t.list.rawValue) && c.skip(",\n      \"notes\" : ") && c.text(t.notes) &&
         c.skip(",\n      \"title\" : ") && c.text(t.title) && c.skip(",\n      \"updatedAt\" : ") &&
         c.date(t.updatedAt) && c.skip("\n    }");
}

// "[]", or the elements one a line as writeArray writes them, each by `readOne`, which is given
// where the element begins.
template <typename Record, typename ReadOne>
bool readArray(Cursor& c, std::vector<Record>& records, ReadOne readOne) {
  if (c.skip("[]")) return true;
  if (!c.skip("[\n")) return false;
  do {
    if (!readOne(c, records.emplace_back())) return false;
  } while (c.skip(",\n"));
  return c.skip("\n  ]");
}

bool readFile(Cursor& c, TaskFile& file, std::vector<ByteSpan>& places) {
  if (!c.skip("{\n")) return false;
  if (c.skip("  \"groups\" : ") && !(readArray(c, file.groups.emplace(), readGroup) && c.skip(",\n"))) return false;
  if (!c.skip("  \"tasks\" : ")) return false;
  const auto readPlacedTask = [&](Cursor& cursor, TaskItem& task) {
    const std::size_t begin = cursor.at();
    if (!readTask(cursor, task)) return false;
    places.push_back({begin, cursor.at()});
    return true;
  };
  return readArray(c, file.tasks, readPlacedTask) && c.skip(",\n  \"version\" : ") && c.integer(file.version) &&
         c.skip("\n}") && c.atEnd();
}

}  // namespace

std::optional<TaskFile> decodePlainTaskFile(std::string_view bytes, std::vector<ByteSpan>* places) {
  std::vector<ByteSpan> found;
  TaskFile file;
  // About one task per 300 bytes, the size of a task as this program writes it.
  file.tasks.reserve(bytes.size() / 300 + 1);
  found.reserve(bytes.size() / 300 + 1);
  Cursor cursor(bytes);
  if (!readFile(cursor, file, found)) {
    if (places) places->clear();
    return std::nullopt;
  }
  if (places) *places = std::move(found);
  return file;
}

}  // namespace murvel
