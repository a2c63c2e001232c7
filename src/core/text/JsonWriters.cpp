#include "core/text/JsonWriters.h"

#include "core/text/Utf8.h"

#include <boost/json/serialize.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <charconv>
#include <cstdint>
#include <cstring>

namespace murvel::json {

namespace {

void writeIndent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

// One writer for both forms. Past this depth the rest of a value goes to the library's own
// writer, which keeps no recursion on the stack; our documents are never that deep.
constexpr int kMaxWriterDepth = 64;

template <class Integer>
void appendNumber(std::string& out, Integer n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

void write(std::string& out, const value& v, bool indent, int depth) {
  if (!indent && depth >= kMaxWriterDepth) {
    out += boost::json::serialize(v);
    return;
  }
  const auto next = [&](int level) {
    if (indent) {
      out += '\n';
      writeIndent(out, level);
    }
  };
  switch (v.kind()) {
    case boost::json::kind::object: {
      const object& o = v.get_object();
      if (o.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& m : o) {
        if (!first) out += ',';
        first = false;
        next(depth + 1);
        appendQuoted(out, m.key());
        out += indent ? " : " : ":";
        write(out, m.value(), indent, depth + 1);
      }
      next(depth);
      out += '}';
      return;
    }
    case boost::json::kind::array: {
      const array& a = v.get_array();
      if (a.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const value& e : a) {
        if (!first) out += ',';
        first = false;
        next(depth + 1);
        write(out, e, indent, depth + 1);
      }
      next(depth);
      out += ']';
      return;
    }
    case boost::json::kind::string:
      appendQuoted(out, v.get_string());
      return;
    // Integers and literals are written as the library writes them, without a string each:
    // a reply of ten thousand records has a hundred thousand of them.
    case boost::json::kind::int64:
      appendNumber(out, v.get_int64());
      return;
    case boost::json::kind::uint64:
      appendNumber(out, v.get_uint64());
      return;
    case boost::json::kind::bool_:
      out += v.get_bool() ? "true" : "false";
      return;
    case boost::json::kind::null:
      out += "null";
      return;
    default:
      out += boost::json::serialize(v);
  }
}

// At least the length `write` gives `v` in the compact form: a long reply is then written into
// one allocation instead of growing through copies twice its size. Past the writer's own depth
// limit nothing more is counted; the string simply grows there.
std::size_t compactLength(const value& v, int depth = 0) {
  if (depth >= kMaxWriterDepth) return 0;
  switch (v.kind()) {
    case boost::json::kind::object: {
      std::size_t n = 2;
      for (const auto& m : v.get_object()) n += 4 + m.key().size() + compactLength(m.value(), depth + 1);
      return n;
    }
    case boost::json::kind::array: {
      std::size_t n = 2;
      for (const value& e : v.get_array()) n += 1 + compactLength(e, depth + 1);
      return n;
    }
    case boost::json::kind::string: {
      const boost::json::string& text = v.get_string();
      std::size_t n = 2 + text.size();
      for (const char c : text) {
        if (c == '"' || c == '\\') ++n;
        else if (static_cast<unsigned char>(c) < 0x20) n += 5;
      }
      return n;
    }
    default:
      return 24;  // the longest number, true, false or null
  }
}

// Whether any of the eight bytes at `p` is a control character, '"' or '\\', tested on the
// word at once: (w - n per byte) & ~w & the high bits is non-zero exactly when a byte is below n.
bool anyToEscape(const char* p) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  const auto zeroByte = [&](std::uint64_t x) { return (x - ones) & ~x & highs; };
  return (((w - ones * 0x20) & ~w & highs) | zeroByte(w ^ (ones * '"')) | zeroByte(w ^ (ones * '\\'))) != 0;
}

}  // namespace

std::string compact(const value& v) {
  std::string out;
  out.reserve(compactLength(v));
  write(out, v, false, 0);
  if (!text::isValidUtf8(out)) out = text::sanitizeUtf8(out);
  return out;
}

namespace {

// Containers of up to this size are written as one piece.
constexpr std::size_t kWritePiece = 64 * 1024;

bool put(std::FILE* out, const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}

// Pieces end between values, never inside a string, so repairing the UTF-8 of each piece gives
// what repairing the whole text would.
bool writePieces(std::FILE* out, const value& v, int depth) {
  if (depth >= kMaxWriterDepth || !(v.is_object() || v.is_array()) || compactLength(v, depth) <= kWritePiece)
    return put(out, compact(v));
  bool first = true;
  if (const object* o = v.if_object()) {
    if (std::fputc('{', out) == EOF) return false;
    for (const auto& m : *o) {
      std::string key = first ? "" : ",";
      first = false;
      appendQuoted(key, m.key());
      key += ':';
      if (!put(out, text::isValidUtf8(key) ? key : text::sanitizeUtf8(key))) return false;
      if (!writePieces(out, m.value(), depth + 1)) return false;
    }
    return std::fputc('}', out) != EOF;
  }
  if (std::fputc('[', out) == EOF) return false;
  for (const value& e : v.get_array()) {
    if (!first && std::fputc(',', out) == EOF) return false;
    first = false;
    if (!writePieces(out, e, depth + 1)) return false;
  }
  return std::fputc(']', out) != EOF;
}

}  // namespace

bool writeCompact(std::FILE* out, const value& v) {
  // A document of one piece goes out whole or not at all.
  if (!(v.is_object() || v.is_array()) || compactLength(v) <= kWritePiece) return put(out, compact(v));
  try {
    return writePieces(out, v, 0);
  } catch (...) {
    // A piece could not be made (no memory left): the text is cut short, and the line ends here
    // so that nothing written next runs into it.
    std::fputc('\n', out);
    throw;
  }
}

namespace {

// appendQuoted; with kCheck, also whether the text is valid UTF-8, found in the same pass: a
// byte above 0x7F never needs escaping, so each run of such bytes is checked sequence by sequence
// and stepped over whole.
template <bool kCheck>
bool appendQuotedImpl(std::string& out, std::string_view text) {
  // What the library writes: the two-character escapes where JSON has them, \u00xx with lower-case
  // digits for the other control characters, every other byte as it is.
  static constexpr char kHex[] = "0123456789abcdef";
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  const std::size_t size = text.size();
  bool valid = true;
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < size;) {
#if defined(__SSE2__)
    if constexpr (kCheck) {
      // Sixteen bytes at a time up to the first that is not plain ASCII: a control character,
      // '"', '\\' or a byte above 0x7F (negative as a signed byte, so below 0x20 too).
      if (i + 16 <= size) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const __m128i stop = _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)),
                                          _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                                       _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
        if (mask == 0) {
          i += 16;
          continue;
        }
        // Or plain ASCII and two-byte characters (Cyrillic), each pair whole within the sixteen:
        // every continuation byte (0x80-0xBF) right after a lead byte (0xC2-0xDF) and every lead
        // byte before one. Shifted by 0x80, both ranges compare as signed bytes.
        const __m128i shifted = _mm_xor_si128(bytes, _mm_set1_epi8(static_cast<char>(0x80)));
        const auto lead = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpgt_epi8(shifted, _mm_set1_epi8(0x41)), _mm_cmplt_epi8(shifted, _mm_set1_epi8(0x60)))));
        const auto continuation = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpgt_epi8(shifted, _mm_set1_epi8(-1)), _mm_cmplt_epi8(shifted, _mm_set1_epi8(0x40)))));
        if (mask == (lead | continuation) && continuation == ((lead << 1) & 0xFFFFu) && (lead & 0x8000u) == 0) {
          i += 16;
          continue;
        }
        i += static_cast<std::size_t>(__builtin_ctz(mask));
      }
    }
#endif
    // Most text has nothing to escape: step over eight such bytes at once (when checking, only
    // eight ASCII bytes).
    if (i + 8 <= size && !anyToEscape(text.data() + i)) {
      std::uint64_t eight = 0;
      if constexpr (kCheck) std::memcpy(&eight, text.data() + i, sizeof eight);
      if (!kCheck || (eight & highs) == 0) {
        i += 8;
        continue;
      }
    }
    auto c = static_cast<unsigned char>(text[i]);
    if constexpr (kCheck) {
      if (c >= 0x80) {
        do {
          // Two-byte characters (Cyrillic) first: the common case.
          if (c >= 0xC2 && c <= 0xDF && i + 1 < size && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            i += 2;
          } else if (const std::size_t length = text::utf8SequenceLength(text, i); length != 0) {
            i += length;
          } else {
            valid = false;
            ++i;
          }
        } while (i < size && (c = static_cast<unsigned char>(text[i])) >= 0x80);
        continue;
      }
    }
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out.append(text.data() + run, i - run);
    run = ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escape, sizeof escape);
      }
    }
  }
  out.append(text.data() + run, size - run);
  out += '"';
  return valid;
}

}  // namespace

void appendQuoted(std::string& out, std::string_view text) { appendQuotedImpl<false>(out, text); }

bool appendQuotedChecked(std::string& out, std::string_view text) { return appendQuotedImpl<true>(out, text); }

std::string pretty(const value& v) {
  std::string out;
  write(out, v, true, 0);
  if (!text::isValidUtf8(out)) out = text::sanitizeUtf8(out);
  return out;
}

}  // namespace murvel::json
