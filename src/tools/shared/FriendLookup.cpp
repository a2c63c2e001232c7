/*
 * Turns what a person typed into one contact of a synchronised list. Both searches return a
 * pointer into the caller's vector, so the result lasts only while that vector lives unchanged.
 * findFriend puts all its tests to one contact before the next; findContact makes a whole pass per
 * kind of reference, so an ID match late in the list beats a login match early in it.
 */
#include "tools/shared/FriendLookup.h"

#include "core/text/Icu.h"
#include "core/text/Unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>

#include <charconv>
#include <cstdint>

namespace murvel {

namespace {

std::string withoutDashes(std::string id) {
  std::erase(id, '-');
  return id;
}

}  // namespace

std::string friendIdKey(std::string_view text) {
  icu::UnicodeString upper = text::toIcu(text);
  // The root locale makes the key independent of the user's language; Turkish rules would turn "i"
  // into a dotted capital.
  upper.toUpper(icu::Locale::getRoot());
  icu::UnicodeString kept;
  for (int32_t i = 0; i < upper.length(); i = upper.moveIndex32(i, 1)) {
    const UChar32 c = upper.char32At(i);
    if (u_isalnum(c)) kept.append(c);
  }
  return text::fromIcu(kept);
}

const RemoteContact* findFriend(const std::vector<RemoteContact>& contacts, std::string_view name) {
  // A blank name would otherwise match the start of every display name.
  const std::string needle = text::trim(text::lowercase(name));
  if (needle.empty()) return nullptr;
  const std::string idKey = friendIdKey(needle);
  for (const RemoteContact& c : contacts) {
    // Skipping contacts without a user also lets sendTask read buddy->user without a check.
    if (!c.isActive() || !c.user) continue;
    const std::string displayName = text::lowercase(c.user->display_name);
    if (displayName == needle || text::lowercase(c.user->username) == needle ||
        (!idKey.empty() && withoutDashes(c.user->friend_id) == idKey) || text::lowercase(c.folder) == needle ||
        displayName.starts_with(needle)) {
      return &c;
    }
  }
  return nullptr;
}

const RemoteContact* findContact(const std::vector<RemoteContact>& contacts, std::string_view ref) {
  const std::string needle = text::trim(ref);
  if (needle.empty()) return nullptr;
  const std::string idKey = friendIdKey(needle);
  for (const RemoteContact& c : contacts) {
    if (c.user && !idKey.empty() && friendIdKey(c.user->friend_id) == idKey) return &c;
  }
  for (const RemoteContact& c : contacts) {
    if (c.user && text::equalsIgnoringCase(c.user->username, needle)) return &c;
  }
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(needle.data(), needle.data() + needle.size(), number);
  // The whole text must be a number that fits: "42" passes, "42a" stops early, and a number too
  // big for 64 bits reports an error.
  if (error != std::errc() || end != needle.data() + needle.size()) return nullptr;
  for (const RemoteContact& c : contacts) {
    if (c.id == number) return &c;
  }
  return nullptr;
}

}  // namespace murvel
