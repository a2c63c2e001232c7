// User names: the characters a name may hold, its key and its confusable skeleton.
#include "server/service/UserName.h"

#include "core/text/Icu.h"
#include "core/text/Unicode.h"
#include "server/service/ServiceError.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uspoof.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <unordered_set>

namespace murvel::server {

namespace {

// What a reader cannot see, or that changes what they see around it: both let two names that
// look the same be different names. Unassigned code points may become anything later.
bool hidden(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL)) {
    return true;
  }
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_UNASSIGNED:  // noncharacters included
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    default:
      return false;
  }
}

// Whether the text is well-formed UTF-8 made only of characters a name may hold.
bool allVisible(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0 || hidden(c)) return false;
  }
  return true;
}

const icu::Normalizer2& nfkcCaseFold() {
  static const icu::Normalizer2& instance = [] () -> const icu::Normalizer2& {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFKCCasefoldInstance(status);
    text::checkIcu(status, "NFKC case folding");
    return *n;
  }();
  return instance;
}

// One checker for the process. ICU's functions that take a const checker (the skeleton among
// them) may be called from any number of threads at once.
const USpoofChecker* spoofChecker() {
  static const icu::LocalUSpoofCheckerPointer checker = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::LocalUSpoofCheckerPointer made(uspoof_open(&status));
    text::checkIcu(status, "spoof checker");
    uspoof_setChecks(made.getAlias(), USPOOF_CONFUSABLE, &status);
    text::checkIcu(status, "spoof checker");
    return made;
  }();
  return checker.getAlias();
}

}  // namespace

std::string checkedUsername(std::string_view text) {
  std::string name = text::trimWithNewlines(text);
  if (!allVisible(name)) {
    throw ServiceError(400, "В имени пользователя есть невидимые, служебные или неизвестные символы: уберите их");
  }
  const std::size_t length = text::characterCount(name);
  if (length < 1 || length > 64) throw ServiceError(400, "Имя пользователя — от 1 до 64 символов");
  return name;
}

std::string usernameKey(std::string_view username) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString key = nfkcCaseFold().normalize(text::toIcu(username), status);
  text::checkIcu(status, "NFKC case folding");
  return text::fromIcu(key);
}

std::string usernameSkeleton(std::string_view key) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString skeleton;
  uspoof_getSkeletonUnicodeString(spoofChecker(), 0, text::toIcu(key), skeleton, &status);
  text::checkIcu(status, "confusable skeleton");
  return text::fromIcu(skeleton);
}

std::optional<UserRow> userByTypedName(StoreTx& tx, std::string_view typed) {
  const std::string name = text::trimWithNewlines(typed);
  if (name.empty()) return std::nullopt;
  auto row = tx.userByName(name);
  if (!row) row = tx.userByKey(usernameKey(name));
  // A deleted account keeps its row, but no name leads to it.
  if (row && row->username.empty()) return std::nullopt;
  return row;
}

std::vector<StoredNameKeys> storedNameKeys(std::vector<StoredName> names) {
  std::sort(names.begin(), names.end(), [](const StoredName& a, const StoredName& b) { return a.id < b.id; });
  std::vector<StoredNameKeys> keys;
  std::unordered_set<std::string> taken;
  for (const StoredName& name : names) {
    if (name.username.empty()) continue;
    std::string key = usernameKey(name.username);
    std::string skeleton = usernameSkeleton(key);
    if (!taken.insert(key).second) {
      key += '\x1f';
      key += std::to_string(name.id);
    }
    keys.push_back(StoredNameKeys{name.id, std::move(key), std::move(skeleton)});
  }
  return keys;
}

}  // namespace murvel::server
