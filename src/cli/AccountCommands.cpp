/*
 * Carries out the commands that sign a user in, sign them out and show who is signed in. Signing
 * in parses the words, checks the server, asks at the terminal for whatever was not given, and
 * saves the account that the server returns. That saved Account is what links one command to the
 * next: logout and whoami load it again. Bad usage and failed steps leave as exceptions, while the
 * returned number is the exit code.
 */
#include "cli/AccountCommands.h"

#include "cli/CommandLine.h"
#include "cli/Exit.h"
#include "cli/Output.h"
#include "cli/Terminal.h"
#include "core/remote/MurvelAPI.h"
#include "core/store/TaskRepository.h"
#include "core/text/Unicode.h"
#include "tools/shared/SharedLines.h"

#include <filesystem>
#include <system_error>

namespace murvel::cli {

namespace {

constexpr std::string_view passwordHint = "передайте его через --password-stdin.";

// The value of `option`, or the answer to a question at the terminal.
std::string givenOrAsked(const std::optional<std::string>& given, std::string_view prompt, std::string_view what) {
  // A value from the command line is used exactly as written, even when empty; only a typed answer
  // is trimmed.
  if (given) return *given;
  return text::trim(ask(prompt, Echo::shown, what, "укажите его в командной строке."));
}

// With --password-stdin the password is read once and `confirm` has no effect. A typed password is
// not trimmed, so spaces at its ends count.
std::string password(const ParsedArgs& args, bool confirm) {
  if (args.has("password-stdin")) return readPasswordFromStdin();
  std::string typed = ask("Пароль: ", Echo::hidden, "пароль", passwordHint);
  if (confirm && ask("Пароль ещё раз: ", Echo::hidden, "пароль", passwordHint) != typed) {
    throw Failure("Пароли не совпадают.");
  }
  return typed;
}

// Saves the new sign-in beside the task file (the data directory is made when missing).
void keep(const Account& account) {
  // Account files live in the task repository's directory, so the repository is constructed first
  // and then asked for the path.
  const TaskRepository store(TaskRepository::defaultDirectory());
  account.save(store.directory());
  printOut("Вы вошли: " + describeUser(account.user) + ", сервер " + account.server + "\n");
}

std::string server(const ParsedArgs& args) { return args.value("server").value_or(Account::defaultServer()); }

}  // namespace

Account requireAccount() {
  std::optional<Account> account = Account::load();
  if (!account) throw Failure("Вы не вошли. Войдите: murvel login (или murvel register по приглашению).");
  return std::move(*account);
}

int loginCommand(std::span<const std::string> words) {
  const ParsedArgs args = parseArgs("login", words, loginOptions);
  expectWords(args, 0, 1, "ЛОГИН");
  MurvelAPI api(server(args), std::nullopt);
  // The server is checked before the first question, so a failure here comes before anyone has
  // typed a password.
  api.checkServer();
  const std::string username =
      givenOrAsked(args.words.empty() ? std::nullopt : std::optional(args.words[0]), "Логин: ", "логин");
  // No second prompt here: a mistyped password is simply refused, whereas at registration it would
  // become the account's password.
  const std::string secret = password(args, false);
  keep(api.login(username, secret, Account::deviceName()));
  return exitOk;
}

int registerCommand(std::span<const std::string> words) {
  const ParsedArgs args = parseArgs("register", words, registerOptions);
  expectWords(args, 0, 1, "ЛОГИН");
  const std::optional<std::string> invite = args.value("invite");
  // The invitation is never asked for at the terminal; without it the command stops before
  // contacting the server.
  if (!invite) throw UsageError("Нужен код приглашения: --invite КОД.");
  MurvelAPI api(server(args), std::nullopt);
  api.checkServer();
  const std::string username =
      givenOrAsked(args.words.empty() ? std::nullopt : std::optional(args.words[0]), "Логин: ", "логин");
  const std::string displayName = givenOrAsked(args.value("name"), "Имя (его увидят друзья): ", "имя");
  const std::string secret = password(args, true);
  keep(api.registerAccount(*invite, username, displayName, secret, Account::deviceName()));
  return exitOk;
}

int logoutCommand(std::span<const std::string> words) {
  const ParsedArgs args = parseArgs("logout", words, {});
  expectWords(args, 0, 0, "");
  const std::optional<Account> account = Account::load();
  if (!account) {
    printOut("Вы и так не вошли.\n");
    return exitOk;
  }
  // The server's refusal is kept rather than passed on at once, because the local sign-in must be
  // removed first. It decides the message and exit code further down.
  std::optional<RemoteError> refused;
  try {
    MurvelAPI(*account).logout();
  } catch (const RemoteError& e) {
    refused = e;
  }
  // The sign-in on this computer goes whatever the server said.
  Account::remove();
  std::error_code ec;
  // The file itself is checked after the removal, so a sign-in left on disk ends in Failure and
  // never in the message of success. The error_code form keeps the check from throwing.
  if (std::filesystem::exists(Account::fileURL(), ec)) {
    throw Failure("Не удалось удалить сохранённый вход: " + Account::fileURL().string());
  }
  // A token the server no longer knows (401) is as good as signed out there.
  if (!refused || refused->status() == 401) {
    printOut("Вы вышли.\n");
    return exitOk;
  }
  printErr("Сервер не узнал о выходе: " + refused->message());
  printErr("Вход на этом компьютере всё равно удалён.");
  // The exit code reports failure although the local sign-in is gone, so a script can tell that
  // the server was not informed.
  return exitFailed;
}

int whoamiCommand(std::span<const std::string> words) {
  const ParsedArgs args = parseArgs("whoami", words, {});
  expectWords(args, 0, 0, "");
  // The user and server are printed as saved; no request is made from here.
  const Account account = requireAccount();
  printOut(describeUser(account.user) + "\nСервер: " + account.server + "\n");
  return exitOk;
}

}  // namespace murvel::cli
