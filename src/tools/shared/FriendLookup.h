// Finding a friend among the contacts of a synchronisation, by the ways people name one.
#pragma once

#include "core/remote/RemoteRecords.h"

#include <string>
#include <string_view>
#include <vector>

namespace murvel {

/// The letters and digits of `text`, upper-cased, by which friend IDs compare: "k7mq-2xpa" and
/// "K7MQ 2XPA" both give "K7MQ2XPA".
std::string friendIdKey(std::string_view text);

/// The first confirmed friend that `name` names, by display name, login, friend ID, folder, or
/// the start of the display name (case and, for the ID, dashes ignored), all tests tried on one
/// friend before the next. A blank name names nobody.
const RemoteContact* findFriend(const std::vector<RemoteContact>& contacts, std::string_view name);

/// The contact, confirmed or not, that `ref` names: by friend ID (case and dashes ignored), else
/// by login (case ignored), else by the contact's own number; nothing when none fits.
const RemoteContact* findContact(const std::vector<RemoteContact>& contacts, std::string_view ref);

}  // namespace murvel
