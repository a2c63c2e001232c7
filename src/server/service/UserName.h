// User names: which ones may be registered, the key that makes "ANNA", "Anna" and "ＡＮＮＡ" one
// name, and the skeleton that makes "аnna" (with a Cyrillic "а") look like "anna".
//
// A name is compared by its key: NFKC with full case folding (ICU's nfkc_cf), so that width,
// compatibility forms and case do not count ("Straße" and "STRASSE" are one name). A name is
// refused when it holds what a reader cannot see or that reorders what they see (invisible,
// bidirectional control, control and format characters, unassigned and private-use code points),
// and when its key's confusable skeleton (Unicode's UTS #39, through ICU's spoof checker) is that
// of a name already taken.
#pragma once

#include "server/store/ServiceStore.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvel::server {

/// A name as registered: trimmed, 1 to 64 characters, every character visible and assigned.
/// Throws ServiceError 400 with the Russian text saying what is wrong.
std::string checkedUsername(std::string_view text);

/// The key by which names are unique and found: "ＡＮＮＡ", "Anna" and "anna" give "anna",
/// "Straße" gives "strasse". Defined for any text (invalid UTF-8 reads as U+FFFD).
std::string usernameKey(std::string_view username);

/// The confusable skeleton of a key: keys that look alike share it ("аnna" and "anna"), keys of
/// different scripts that merely sound alike do not ("анна" and "anna").
std::string usernameSkeleton(std::string_view key);

/// The account a person means by the name they typed to sign in: the one registered under exactly
/// that name, else the one whose key it has. The first matters only for accounts that shared a key
/// when names were first compared this way (see storedNameKeys).
std::optional<UserRow> userByTypedName(StoreTx& tx, std::string_view typed);

/// A name as an older version stored it, for storedNameKeys.
struct StoredName {
  std::int64_t id = 0;
  std::string username;
};

/// The key and skeleton an account takes when a database is brought up to these rules.
struct StoredNameKeys {
  std::int64_t id = 0;
  std::string key;
  std::string skeleton;
};

/// Keys for the names an older version stored, which may share a key ("anna" and "ＡＮＮＡ" were
/// two names once). Every account is kept: the oldest (lowest id) of those sharing a key gets
/// it, each younger one gets the key, U+001F and its id, which no name can produce, and is found
/// by its exact name only. Deleted accounts (an empty name) keep the key they have.
std::vector<StoredNameKeys> storedNameKeys(std::vector<StoredName> names);

}  // namespace murvel::server
