#include "core/text/Json.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace murvel::json {

namespace {

bool hasInfinity(const value& root) {
  // Iterative, so that deep documents cannot exhaust the stack.
  std::vector<const value*> pending{&root};
  while (!pending.empty()) {
    const value* v = pending.back();
    pending.pop_back();
    switch (v->kind()) {
      case boost::json::kind::double_:
        if (!std::isfinite(v->get_double())) return true;
        break;
      case boost::json::kind::array:
        for (const value& e : v->get_array()) pending.push_back(&e);
        break;
      case boost::json::kind::object:
        for (const auto& m : v->get_object()) pending.push_back(&m.value());
        break;
      default:
        break;
    }
  }
  return false;
}

std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
    if (c == 0xED && c1 > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    if (c == 0xF0 && c1 < 0x90) return 0;  // overlong
    if (c == 0xF4 && c1 > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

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

const char* kindName(boost::json::kind k) {
  switch (k) {
    case boost::json::kind::null: return "null";
    case boost::json::kind::bool_: return "boolean";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_: return "number";
    case boost::json::kind::string: return "string";
    case boost::json::kind::array: return "array";
    case boost::json::kind::object: return "object";
  }
  return "value";
}

}  // namespace

value parse(std::string_view text) {
  boost::json::parse_options options;
  options.max_depth = 10000;
  boost::system::error_code ec;
  value v = boost::json::parse(boost::json::string_view(text.data(), text.size()), ec, {}, options);
  if (ec) throw DecodeError(ec.message());
  if (hasInfinity(v)) throw DecodeError("number out of range");
  return v;
}

std::optional<value> tryParse(std::string_view text) {
  try {
    return parse(text);
  } catch (const DecodeError&) {
    return std::nullopt;
  }
}

bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Eight ASCII bytes at a time: the common case in our texts, even Russian ones have spaces.
    if (std::uint64_t eight = 0; i + 8 <= text.size()) {
      std::memcpy(&eight, text.data() + i, 8);
      if ((eight & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const std::size_t n = utf8SequenceLength(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string sanitizeUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8SequenceLength(text, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string compact(const value& v) {
  std::string out;
  out.reserve(compactLength(v));
  write(out, v, false, 0);
  if (!isValidUtf8(out)) out = sanitizeUtf8(out);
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
      if (!put(out, isValidUtf8(key) ? key : sanitizeUtf8(key)) || !writePieces(out, m.value(), depth + 1)) return false;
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

void appendQuoted(std::string& out, std::string_view text) {
  // What the library writes: the two-character escapes where JSON has them, \u00xx with lower-case
  // digits for the other control characters, every other byte as it is.
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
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
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

std::string pretty(const value& v) {
  std::string out;
  write(out, v, true, 0);
  if (!isValidUtf8(out)) out = sanitizeUtf8(out);
  return out;
}

std::optional<std::int64_t> asInteger(double d) {
  // 2^63 is the first double outside the int64 range.
  if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(d);
}

std::optional<std::int64_t> asInteger(const value& v) {
  switch (v.kind()) {
    case boost::json::kind::int64:
      return v.get_int64();
    case boost::json::kind::uint64:
      if (v.get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return static_cast<std::int64_t>(v.get_uint64());
    case boost::json::kind::double_:
      return asInteger(v.get_double());
    default:
      return std::nullopt;
  }
}

Fields::Fields(const value& v, std::string path) : obj_(v.if_object()), path_(std::move(path)) {
  if (obj_ == nullptr) {
    throw DecodeError((path_.empty() ? std::string("document") : path_) + ": expected object, found " + kindName(v.kind()));
  }
}

std::string Fields::at(std::string_view key) const {
  return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

std::string Fields::at(std::string_view key, std::size_t index) const {
  return at(key) + "[" + std::to_string(index) + "]";
}

void Fields::fail(std::string_view key, std::string_view what) const {
  throw DecodeError(at(key) + ": " + std::string(what));
}

const value* Fields::find(std::string_view key) const {
  return obj_->if_contains(boost::json::string_view(key.data(), key.size()));
}

const value& Fields::require(std::string_view key) const {
  const value* v = find(key);
  if (v == nullptr) fail(key, "missing");
  if (v->is_null()) fail(key, "null");
  return *v;
}

std::string Fields::string(std::string_view key) const {
  const value& v = require(key);
  if (!v.is_string()) fail(key, std::string("expected string, found ") + kindName(v.kind()));
  return std::string(v.get_string());
}

bool Fields::boolean(std::string_view key) const {
  const value& v = require(key);
  if (!v.is_bool()) fail(key, std::string("expected boolean, found ") + kindName(v.kind()));
  return v.get_bool();
}

std::int64_t Fields::integer(std::string_view key) const {
  const value& v = require(key);
  const auto i = asInteger(v);
  if (!i) fail(key, std::string("expected integer, found ") + kindName(v.kind()));
  return *i;
}

double Fields::number(std::string_view key) const {
  const value& v = require(key);
  if (!v.is_number()) fail(key, std::string("expected number, found ") + kindName(v.kind()));
  return v.to_number<double>();
}

const array& Fields::list(std::string_view key) const {
  const value& v = require(key);
  if (!v.is_array()) fail(key, std::string("expected array, found ") + kindName(v.kind()));
  return v.get_array();
}

const value& Fields::any(std::string_view key) const { return require(key); }

const value* Fields::optAny(std::string_view key) const {
  const value* v = find(key);
  return (v == nullptr || v->is_null()) ? nullptr : v;
}

std::optional<std::string> Fields::optString(std::string_view key) const {
  if (optAny(key) == nullptr) return std::nullopt;
  return string(key);
}

std::optional<bool> Fields::optBoolean(std::string_view key) const {
  if (optAny(key) == nullptr) return std::nullopt;
  return boolean(key);
}

std::optional<std::int64_t> Fields::optInteger(std::string_view key) const {
  if (optAny(key) == nullptr) return std::nullopt;
  return integer(key);
}

const array* Fields::optList(std::string_view key) const {
  if (optAny(key) == nullptr) return nullptr;
  return &list(key);
}

namespace {
const value* member(const object& o, std::string_view key) {
  return o.if_contains(boost::json::string_view(key.data(), key.size()));
}
}  // namespace

std::optional<std::string> optString(const object& o, std::string_view key) {
  const value* v = member(o, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string(v->get_string());
}

std::optional<bool> optBool(const object& o, std::string_view key) {
  const value* v = member(o, key);
  if (v == nullptr || !v->is_bool()) return std::nullopt;
  return v->get_bool();
}

std::optional<std::int64_t> optInt(const object& o, std::string_view key) {
  const value* v = member(o, key);
  if (v == nullptr) return std::nullopt;
  return asInteger(*v);
}

const array* optArray(const object& o, std::string_view key) {
  const value* v = member(o, key);
  return v == nullptr ? nullptr : v->if_array();
}

const object* optObject(const object& o, std::string_view key) {
  const value* v = member(o, key);
  return v == nullptr ? nullptr : v->if_object();
}

}  // namespace murvel::json
