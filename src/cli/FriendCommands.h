// Friends and invitations: "murvel friends [add|accept|remove|set]" and "murvel invite".
#pragma once

#include "cli/CommandLine.h"
#include "core/remote/RemoteRecords.h"

#include <span>
#include <string>

namespace murvel::cli {

inline constexpr std::string_view friendsSubcommands[] = {"add", "accept", "remove", "set"};
inline constexpr OptionSpec friendsOptions[] = {{"folder"}, {"allow-tasks"}};
inline constexpr OptionSpec inviteOptions[] = {{"days"}};

int friendsCommand(std::span<const std::string> args);
int inviteCommand(std::span<const std::string> args);

/// How a person confirms the request of `contact`: "подтвердить: murvel friends accept PETY-0003"
/// (the contact's own number when the service sent no friend ID).
std::string acceptHint(const RemoteContact& contact);
/// "Удалён из друзей: Маша (логин masha, ID K7MQ-2XPA)".
std::string removedText(const RemoteContact& contact);

}  // namespace murvel::cli
