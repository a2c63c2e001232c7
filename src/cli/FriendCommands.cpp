/*
 * Checks the whole command line before asking for the signed-in account, so a mistyped word ends
 * in UsageError before any request is made. Each sub-command then runs through one MurvelAPI and
 * prints the contact it ends up with. Accept, remove and set share one lookup, which turns what
 * the person typed into a contact number.
 */
#include "cli/FriendCommands.h"

#include "cli/AccountCommands.h"
#include "cli/CommandLine.h"
#include "cli/Exit.h"
#include "cli/Output.h"
#include "core/remote/MurvelAPI.h"
#include "tools/shared/FriendLookup.h"
#include "tools/shared/SharedHandlers.h"

#include <charconv>

namespace murvel::cli {

namespace {

std::string describe(const RemoteContact& contact) {
  return contact.user ? describeUser(*contact.user) : "контакт " + std::to_string(contact.id);
}

// The contact that the one plain word after the sub-command names.
RemoteContact namedContact(MurvelAPI& api, const ParsedArgs& args) {
  // Reads `args.words[1]` unchecked, so expectWords must have run first. The contact is returned
  // as a copy because `sync`, which holds the list searched, ends with this function.
  const SyncResponse sync = api.sync(0);
  const RemoteContact* contact = findContact(sync.contacts, args.words[1]);
  if (contact == nullptr) throw Failure("Контакт «" + args.words[1] + "» не найден. Список: murvel friends");
  return *contact;
}

// Keeps "not given" apart from "no": nullopt means the person said nothing about the permission,
// false that they forbade it. The match is exact, so "Yes" is refused.
std::optional<bool> yesNo(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  if (*value == "yes") return true;
  if (*value == "no") return false;
  throw UsageError("--allow-tasks: нужно yes или no, а не «" + *value + "».");
}

const char* permission(bool allowed) { return allowed ? "можно" : "нельзя"; }

}  // namespace

int friendsCommand(std::span<const std::string> words) {
  const ParsedArgs args = parseArgs("friends", words, friendsOptions);
  const std::string sub = args.words.empty() ? "" : args.words[0];
  const bool settings = args.has("folder") || args.has("allow-tasks");
  // One comparison catches both mistakes: "add X --folder F" has settings without "set" (true
  // against false), and "set X" has none (false against true).
  if (settings != (sub == "set")) {
    throw UsageError(settings ? "--folder и --allow-tasks — только для «murvel friends set»."
                              : "Укажите, что поменять: --folder ИМЯ и/или --allow-tasks yes|no.");
  }
  const std::optional<bool> allowTasks = yesNo(args.value("allow-tasks"));
  if (sub == "add") {
    // The sub-command is itself a plain word, so two words mean "add" and one ID.
    expectWords(args, 2, 2, "ID друга");
  } else if (sub == "accept" || sub == "remove" || sub == "set") {
    expectWords(args, 2, 2, "КОНТАКТ (ID друга, логин или номер контакта)");
  } else if (!sub.empty()) {
    throw UsageError("Неизвестная подкоманда «" + sub + "»: add, accept, remove или set.");
  }

  const Account account = requireAccount();
  MurvelAPI api(account);
  if (sub.empty()) {
    printResult(friendsList(api, acceptHint).text);
  } else if (sub == "add") {
    const RemoteContact contact = api.addFriend(args.words[1]);
    printOut(contact.isActive() ? "Вы теперь друзья: " + describe(contact) + "\n"
                                : "Запрос в друзья отправлен: " + describe(contact) + " — ждём подтверждения.\n");
  } else if (sub == "accept") {
    const RemoteContact contact = api.acceptFriend(namedContact(api, args).id);
    printOut("Вы теперь друзья: " + describe(contact) + "\n");
  } else if (sub == "remove") {
    // Fetched in full before the removal, since removedText still needs the user's details
    // afterwards.
    const RemoteContact contact = namedContact(api, args);
    api.removeFriend(contact.id);
    printOut(removedText(contact) + "\n");
  } else {
    // Only "set" gets here, as other words were refused above. An option that was left out is
    // passed as nullopt.
    const RemoteContact contact = api.updateFriend(namedContact(api, args).id, args.value("folder"), allowTasks);
    printOut("Сохранено: " + describe(contact) + " — папка «" + contact.folder +
             "», ставить мне задачи: " + permission(contact.they_can_assign) + "\n");
  }
  return exitOk;
}

std::string acceptHint(const RemoteContact& contact) {
  // Falls back to the contact's number when the user is absent or has an empty friend ID, so the
  // printed command still names someone.
  const bool hasId = contact.user && !contact.user->friend_id.empty();
  return "подтвердить: murvel friends accept " + (hasId ? contact.user->friend_id : std::to_string(contact.id));
}

std::string removedText(const RemoteContact& contact) { return "Удалён из друзей: " + describe(contact); }

int inviteCommand(std::span<const std::string> words) {
  const ParsedArgs args = parseArgs("invite", words, inviteOptions);
  expectWords(args, 0, 0, "");
  std::int64_t days = 7;
  if (const std::optional<std::string> given = args.value("days")) {
    const auto [end, error] = std::from_chars(given->data(), given->data() + given->size(), days);
    // The whole word must be a number: "7x" stops before its end, "0" is below 1, and a value too
    // large for 64 bits sets `error`. Without the option, `days` stays 7.
    if (given->empty() || error != std::errc() || end != given->data() + given->size() || days < 1) {
      throw UsageError("--days: нужно целое число дней больше нуля, а не «" + *given + "».");
    }
  }
  const Account account = requireAccount();
  MurvelAPI api(account);
  const MurvelAPI::Invite invite = api.newInvite(days);
  printOut("Код приглашения: " + invite.code + "\nДействует до: " + invite.expires + "\n");
  return exitOk;
}

}  // namespace murvel::cli
