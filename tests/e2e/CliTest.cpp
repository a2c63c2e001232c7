// The companion command through the real murvel binary against the fake remote service: signing
// in and out, friends, invitations, shared edits, the change stream, questions at a terminal,
// and the tools from a shell giving the assistant's texts.
#include "core/model/TaskGroups.h"
#include "core/remote/Account.h"
#include "core/text/JsonParse.h"
#include "support/FakeService.h"
#include "support/Process.h"
#include "support/PtyProcess.h"
#include "support/RemoteSamples.h"
#include "support/TempDir.h"
#include "support/TimeZones.h"
#include "support/ToolSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <map>
#include <optional>

namespace murvel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// These three people recur through the scenarios: the command line runs signed in as the owner,
// Masha is the confirmed friend and Petya the one asking. Their names, logins and ID codes
// reappear in expected texts and as lookup words, so changing one here breaks distant assertions.
const RemoteUser owner{1, "owner", "Владелец", "OWNR-0001"};
const RemoteUser masha{2, "masha", "Маша", "K7MQ-2XPA"};
const RemoteUser petya{3, "petya", "Петя", "PETY-0003"};

// The folder and the right to assign tasks are the same for each contact made here; callers vary
// the status and the direction. A pending contact with incoming set is a request the owner can
// accept, while a pending one without it was sent by the owner.
RemoteContact contact(std::int64_t id, const RemoteUser& who, const std::string& status, bool incoming = false) {
  RemoteContact c;
  c.id = id;
  c.user = who;
  c.status = status;
  c.incoming_request = incoming;
  c.i_can_assign = true;
  c.folder = "Друзья";
  return c;
}

// The attachment's 12,000 bytes must equal what the download scenario serves, since the progress
// text there counts up to 12 KB and 100%. Output shows the first eight characters of the id,
// a1b2c3d4, while request addresses carry all ten.
RemoteTask bread() {
  RemoteTask t = sampleTask("a1b2c3d4e5", "Купить хлеб");
  t.counterpart = masha;
  t.attachments = {RemoteAttachment{"att1", "report.pdf", 12'000, "application/pdf", masha, "2025-03-01T09:30:00Z"}};
  return t;
}

// Unlike the bread, this one goes out from the owner and is already accepted. Its id and title
// share nothing with the bread's, so a lookup by id prefix or by word finds exactly one of the
// two.
RemoteTask report() {
  RemoteTask t = sampleTask("f6e5d4c3b2", "Отчёт за март");
  t.direction = "outgoing";
  t.status = "accepted";
  return t;
}

// The owner, a confirmed friend, a friendship request, and two shared tasks.
SyncResponse world() {
  // The number 40 is the position in the change stream that the watch scenario starts from; its
  // request for changes after 40 depends on it.
  SyncResponse sync;
  sync.seq = 40;
  sync.me = owner;
  sync.contacts = {contact(10, masha, "active"), contact(11, petya, "pending", true)};
  sync.tasks = {bread(), report()};
  return sync;
}

json::object authReply(const std::string& token, const RemoteUser& user) {
  return {{"token", token}, {"user", toJson(user)}};
}

// The command sends the computer's name as the device when signing in, so the expected body has to
// be computed at run time. The array starts zeroed and one byte is held back from the call, which
// keeps a terminating zero even if a long name is cut.
std::string hostName() {
  std::array<char, 256> name{};
  ::gethostname(name.data(), name.size() - 1);
  return name.data();
}

// Each scenario gets its own temporary directory, its own fake service and an environment that
// leads the binary to both. Nothing is signed in at the start; a scenario calls signIn or connect
// when it needs an account.
class CliTest : public ::testing::Test {
 protected:
  // The member initialisers run before this body, so dataDir already has its path. The directory
  // must exist before signIn saves an account into it.
  CliTest() { fs::create_directories(dataDir); }

  // Runs the real binary to its end and collects its status, output and errors. Values in extra
  // replace those of the fixture for this one run, because they are written over a copy of the
  // environment.
  RunResult murvel(std::vector<std::string> args, const std::string& input = "",
                   const std::map<std::string, std::string>& extra = {}) {
    args.insert(args.begin(), MURVEL_CLI_BINARY);
    std::map<std::string, std::string> env = environment;
    for (const auto& [k, v] : extra) env[k] = v;
    return run(std::move(args), input, env);
  }

  // Writes the account file directly, without a login request, so the recorded requests stay
  // empty. The token "tok" is what later checks expect in the Authorization header.
  void signIn(const std::string& server) { Account{server, "tok", owner}.save(dataDir); }
  // Signs in and also makes the service answer the full sync, which commands need when they look
  // up a friend or a task by a word.
  void connect() {
    signIn(service.url());
    service.on("GET", "/api/sync", Reply::json(toJson(world())));
  }
  fs::path accountFile() const { return dataDir / "account.json"; }

  // The order of these members matters: dataDir is built from dir, and the environment from both,
  // and C++ initialises members in the order they are declared.
  TempDir dir;
  fs::path dataDir = dir / "data";
  FakeService service;
  // The home and configuration paths lie inside the temporary directory, which keeps the settings
  // of whoever runs the suite out of the results. The fixed zone makes a typed 15:00 come out as
  // 12:00 UTC, and the blank server variable hides one set outside.
  std::map<std::string, std::string> environment{
      {"MURVEL_DATA_DIR", dataDir.string()},
      {"HOME", (dir / "home").string()},
      {"XDG_CONFIG_HOME", (dir / "home" / ".config").string()},
      {"TZ", "Europe/Moscow"},
      {"MURVEL_SERVER", ""},
  };
};

// Both ways of naming the service must end in the same saved account. In the first case the
// variable holds another address, so success there also shows that the option wins over the
// variable.
TEST_F(CliTest, LoginSavesTheTokenForTheOwnerOnly) {
  struct Case {
    const char* name;
    bool serverOption;   // --server names the service (MURVEL_SERVER points elsewhere)
    std::string suffix;  // added to the address, which the client normalises away
  } cases[] = {{"--server", true, ""}, {"MURVEL_SERVER", false, "/"}};
  // The reply is registered once and serves both rounds; clearRequests in the loop drops the
  // recorded requests but not this reply.
  service.on("POST", "/api/login", Reply::json(authReply("tok-1", owner)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.clearRequests();
    // Without removing the file, the second round could pass on the account saved by the first.
    fs::remove(accountFile());
    std::vector<std::string> args{"login", "--password-stdin", "owner"};
    if (c.serverOption) args.insert(args.end(), {"--server", service.url()});
    // The input has a second line on purpose: the password is the first line without its line
    // break, with the inner space kept, and the rest must not reach the service.
    const RunResult r = murvel(args, "s3cret pass\nnext line\n",
                               {{"MURVEL_SERVER", c.serverOption ? "http://127.0.0.1:1" : service.url() + c.suffix}});

    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Владелец"));
    EXPECT_THAT(r.out + r.err, Not(HasSubstr("s3cret")));
    const RecordedRequest login = service.lastRequest();
    EXPECT_EQ(login.method + " " + login.target, "POST /api/login");
    EXPECT_EQ(json::parse(login.body),
              (json::object{{"username", "owner"}, {"password", "s3cret pass"}, {"device", hostName()}}));

    // For the variable the address was given with a trailing slash, yet the saved one has to equal
    // the plain service address.
    EXPECT_EQ(Account::load(dataDir), (Account{service.url(), "tok-1", owner}));
    EXPECT_THAT(readFile(accountFile()), Not(HasSubstr("s3cret")));
    // The token in this file is enough to act as the user, so the permission bits must be exactly
    // 0600: read and write for the owner, nothing for the group or others.
    struct stat st {};
    ASSERT_EQ(::stat(accountFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

TEST_F(CliTest, WithoutANamedServiceEveryCommandSaysHowToNameOne) {
  // A sign-in the other program saved against the built-in placeholder address.
  signIn("https://murvel.invalid");
  // The list mixes signing in, account commands and assistant tools, because they must share one
  // refusal. The second login gives the placeholder through --server with a trailing slash, which
  // has to count as naming no service too.
  const std::vector<std::string> cases[] = {
      {"login", "--password-stdin", "owner"},
      {"login", "--server", "https://murvel.invalid/", "owner"},
      {"register", "--invite", "INV-1", "--name", "Аня", "anna"},
      {"friends"},
      {"friends", "add", "KOLY-0004"},
      {"invite"},
      {"shared", "delete", "хлеб"},
      {"watch"},
      {"shared_overview"},
      {"send_task", "--friend", "Маша", "--title", "Купить хлеб"},
  };
  // An empty variable and one holding the placeholder mean the same thing, so the ten command
  // lines run twice, twenty runs in all.
  for (const char* named : {"", "https://murvel.invalid"}) {
    for (const std::vector<std::string>& args : cases) {
      SCOPED_TRACE(args[0] + " " + args.back() + " MURVEL_SERVER=" + named);
      // Nothing is asked at the terminal: the password would go nowhere.
      const RunResult r = murvel(args, "pw\n", {{"MURVEL_SERVER", named}});
      EXPECT_EQ(r.status, 1);
      // The whole error stream is compared, so a password prompt or a network error printed before
      // the refusal would fail here.
      EXPECT_EQ(r.err, "Сервис Murvel не настроен: укажите его адрес — murvel login --server URL или переменная "
                       "MURVEL_SERVER.\n");
    }
  }
  // The refusals, those of login and register included, leave the earlier sign-in as it was.
  EXPECT_EQ(Account::load(dataDir), (Account{"https://murvel.invalid", "tok", owner}));
}

TEST_F(CliTest, RefusedLoginShowsTheServersTextAndSavesNothing) {
  // The 401 here answers the login itself, so its text is passed on to the user.
  service.on("POST", "/api/login", Reply::json(json::object{{"error", "Неверный логин или пароль"}}, 401));
  const RunResult r = murvel({"login", "--server", service.url(), "--password-stdin", "owner"}, "wrong\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Неверный логин или пароль"));
  // No account existed before this run, so a file found here could only come from the refused
  // login.
  EXPECT_FALSE(fs::exists(accountFile()));
}

// Registering signs in as well: the token from the reply is saved just as after a login, and no
// second request for it is needed.
TEST_F(CliTest, RegisterSendsTheInvitationAndSignsIn) {
  service.on("POST", "/api/register", Reply::json(authReply("tok-2", masha)));
  const RunResult r = murvel(
      {"register", "--invite", "INV-7", "--server", service.url(), "--name", "Маша", "--password-stdin", "masha"},
      "pw\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // The body is compared as parsed JSON, so the order of the fields does not matter but an extra
  // or missing field fails.
  EXPECT_EQ(json::parse(service.lastRequest().body), (json::object{{"invite", "INV-7"},
                                                                   {"username", "masha"},
                                                                   {"display_name", "Маша"},
                                                                   {"password", "pw"},
                                                                   {"device", hostName()}}));
  EXPECT_EQ(Account::load(dataDir), (Account{service.url(), "tok-2", masha}));
}

// The local sign-in goes away whatever the service says. A 401 counts as success, since a token
// the service does not know is already signed out, while an unreachable service gives status 1
// along with the removal.
TEST_F(CliTest, LogoutTellsTheServerAndAlwaysRemovesTheSignIn) {
  struct Case {
    const char* name;
    std::optional<Reply> reply;  // none: the server cannot be reached
    int status;
    const char* says;
  } cases[] = {
      {"accepted", Reply::empty(204), 0, "Вы вышли."},
      {"token already unknown", Reply::json(json::object{{"error", "Нет входа"}}, 401), 0, "Вы вышли."},
      {"unreachable", std::nullopt, 1, "Вход на этом компьютере всё равно удалён."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.clearRequests();
    if (c.reply) service.on("POST", "/api/logout", *c.reply);
    // For the unreachable case the account points at port 1 of this machine, where no service is
    // expected to listen, so the connection fails at once instead of waiting.
    signIn(c.reply ? service.url() : "http://127.0.0.1:1");

    const RunResult r = murvel({"logout"});
    EXPECT_EQ(r.status, c.status) << r.err;
    // Success and failure texts may go to different streams, so the two are joined before
    // searching.
    EXPECT_THAT(r.out + r.err, HasSubstr(c.says));
    EXPECT_FALSE(fs::exists(accountFile()));
    // In the unreachable case the fake service was never addressed, so there is no request to
    // examine.
    if (c.reply) {
      ASSERT_EQ(service.requestCount(), 1u);
      EXPECT_EQ(service.lastRequest().target, "/api/logout");
      EXPECT_EQ(service.lastRequest().header("Authorization"), "Bearer tok");
    }
  }
}

// The same command runs before and after signing in. The service has no reply registered here, so
// the name, login and ID come from the saved account.
TEST_F(CliTest, WhoamiNamesTheSignedInUser) {
  RunResult r = murvel({"whoami"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("murvel login"));

  signIn(service.url());
  r = murvel({"whoami"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Владелец (логин owner, ID OWNR-0001)\nСервер: " + service.url() + "\n");
}

TEST_F(CliTest, FriendInvitationAndSharedCommandsSendTheirRequests) {
  connect();
  // These replies differ from the data in world() where the command changes something, such as the
  // new folder or title. The printed text can therefore be told apart from what the sync returned.
  RemoteContact asked = contact(12, RemoteUser{4, "kolya", "Коля", "KOLY-0004"}, "pending");
  RemoteContact accepted = contact(11, petya, "active");
  RemoteContact changed = contact(10, masha, "active");
  changed.folder = "Дом";
  RemoteTask edited = bread();
  edited.title = "Купить батон";
  service.on("POST", "/api/contacts", Reply::json(json::object{{"contact", toJson(asked)}}));
  service.on("POST", "/api/contacts/11/accept", Reply::json(json::object{{"contact", toJson(accepted)}}));
  service.on("DELETE", "/api/contacts/10", Reply::empty(204));
  service.on("PATCH", "/api/contacts/10", Reply::json(json::object{{"contact", toJson(changed)}}));
  service.on("POST", "/api/invites", Reply::json(json::object{{"code", "INV-42"}, {"expires_at", "2026-01-01"}}));
  service.on("PATCH", "/api/tasks/a1b2c3d4e5", Reply::json(toJson(edited)));
  service.on("DELETE", "/api/tasks/f6e5d4c3b2", Reply::empty(204));

  // The arguments name their targets in different ways: an ID code in lower case without its
  // hyphen, a login in capitals, a contact number, a word from a title and the first eight
  // characters of a task id. The deadline 15:00 in Moscow, three hours ahead of UTC, must be sent
  // as 12:00Z.
  struct Case {
    std::vector<std::string> args;
    std::string request;               // method and target of the last request
    std::optional<json::object> body;  // none: no body at all
    std::string says;
  } cases[] = {
      {{"friends", "add", "KOLY-0004"},
       "POST /api/contacts",
       json::object{{"friend_id", "KOLY-0004"}},
       "Запрос в друзья отправлен: Коля"},
      {{"friends", "accept", "pety0003"}, "POST /api/contacts/11/accept", std::nullopt, "Вы теперь друзья: Петя"},
      {{"friends", "remove", "MASHA"}, "DELETE /api/contacts/10", std::nullopt, "Удалён из друзей: Маша"},
      {{"friends", "set", "10", "--folder", "Дом", "--allow-tasks", "no"},
       "PATCH /api/contacts/10",
       json::object{{"folder", "Дом"}, {"allow_their_tasks", false}},
       "папка «Дом»"},
      {{"invite", "--days", "3"},
       "POST /api/invites",
       json::object{{"days", 3}},
       "Код приглашения: INV-42\nДействует до: 2026-01-01\n"},
      {{"shared", "edit", "хлеб", "--title", "Купить батон", "--deadline", "2026-12-12 15:00"},
       "PATCH /api/tasks/a1b2c3d4e5",
       json::object{{"title", "Купить батон"}, {"deadline", "2026-12-12T12:00:00Z"}, {"deadline_has_time", true}},
       "Купить батон"},
      {{"shared", "delete", "f6e5d4c3"},
       "DELETE /api/tasks/f6e5d4c3b2",
       std::nullopt,
       "Удалена: [f6e5d4c3] Отчёт за март"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    // The recorded requests are emptied before each command so that the last one belongs to this
    // case.
    service.clearRequests();
    const RunResult r = murvel(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(c.says));
    // This check has to stop the case, because lastRequest below needs at least one recorded
    // request. A command may make earlier requests to find its target, so the count is not fixed.
    ASSERT_GT(service.requestCount(), 0u);
    const RecordedRequest last = service.lastRequest();
    EXPECT_EQ(last.method + " " + last.target, c.request);
    EXPECT_EQ(last.header("Authorization"), "Bearer tok");
    if (c.body) {
      EXPECT_EQ(json::parse(last.body), *c.body);
    } else {
      // For accepting and deleting, the address says everything and the body must be empty, not an
      // empty JSON object.
      EXPECT_EQ(last.body, "");
    }
  }
}

TEST_F(CliTest, ServerRefusalOfACommandEndsWithItsText) {
  connect();
  service.on("POST", "/api/contacts", Reply::json(json::object{{"error", "Нет такого пользователя"}}, 404));
  const RunResult r = murvel({"friends", "add", "NONE-0000"});
  EXPECT_EQ(r.status, 1);
  // The exact comparison shows that the service's text stands alone, with no prefix, status code
  // or usage hint around it.
  EXPECT_EQ(r.err, "Нет такого пользователя\n");
}

// A command line that cannot be read ends with status 2, whereas a readable command that fails
// ends with 1. Scripts can tell the two apart by this.
TEST_F(CliTest, CommandLinesThatDoNotReadAreRefusedBeforeAnyRequest) {
  // Signing in and serving the sync matters here: without them a command could stop for lack of an
  // account, and the absence of requests would prove nothing.
  connect();
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{}, "Нужна команда"},
      {{"nonsense"}, "Неизвестная команда «nonsense»"},
      {{"login", "--password", "x"}, "нет параметра --password"},
      {{"login", "a", "b"}, "Лишнее слово «b»"},
      {{"register", "anna"}, "--invite"},
      {{"friends", "set", "masha"}, "--folder"},
      {{"friends", "set", "masha", "--allow-tasks", "maybe"}, "yes или no"},
      {{"friends", "add"}, "Не хватает"},
      {{"friends", "hug", "masha"}, "Неизвестная подкоманда «hug»"},
      {{"invite", "--days", "0"}, "--days"},
      {{"shared", "edit", "хлеб"}, "--title"},
      {{"shared", "edit", "хлеб", "--deadline", "когда-нибудь"}, "не понял срок"},
      {{"shared", "delete", "хлеб", "--title", "x"}, "только для"},
      {{"shared_task", "--task"}, "нужно значение"},
      {{"shared_overview", "--include_closed", "maybe"}, "Лишнее слово «maybe»"},
      {{"shared_overview", "--bogus", "1"}, "нет параметра --bogus"},
      {{"login", "\xff"}, "UTF-8"},
  };
  // The cases cover missing, surplus and unknown words, values out of range and bytes that are not
  // UTF-8. Each looks for a fragment that names the offending part.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const RunResult r = murvel(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr(c.says));
  }
  // The count is never cleared in the loop, so zero here holds for the whole list of cases
  // together.
  EXPECT_EQ(service.requestCount(), 0u);
}

// No account is saved and no service is named, so help has to work before the first sign-in. It
// goes to standard output with status 0, for commands and assistant tools alike.
TEST_F(CliTest, HelpForTheProgramCommandsAndTools) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--help"}, "murvel login"},
      {{"help", "friends"}, "murvel friends set КОНТАКТ"},
      {{"watch", "--help"}, "Ctrl-C"},
      {{"shared_action", "--help"}, "--action accept|decline|done|confirm|reopen, обязательно"},
      {{"tools"}, "download_attachment"},
  };
  for (const auto& [args, says] : cases) {
    const RunResult r = murvel(args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_THAT(r.out, HasSubstr(says));
  }
}

TEST_F(CliTest, BashCompletionOffersEveryCommandsWords) {
  // The shell's own completion function over the installed script, as bash calls it after TAB.
  const auto complete = [&](const std::vector<std::string>& words) {
    // With bash -c the first argument after the code becomes $0, here the script, and the next $1,
    // the binary. After the shift, $# counts the typed words, which is also the index of the last
    // one because "murvel" takes place 0: for "friends" and an empty word, COMP_CWORD is 2.
    std::vector<std::string> args{"/bin/bash", "-c",
                                  R"(source "$0"; bin=$1; shift; COMP_WORDS=(murvel "$@"); COMP_CWORD=$#
                                     _murvel "$bin" && printf '%s\n' "${COMPREPLY[@]}")",
                                  MURVEL_COMPLETION_SCRIPT, MURVEL_CLI_BINARY};
    args.insert(args.end(), words.begin(), words.end());
    const RunResult r = run(args, "", environment);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> offered;
    // Splits the output into lines and drops empty ones. With nothing to offer, printf still
    // prints one blank line, which must become an empty list, as expected after "invite --days".
    for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
      if (end > at) offered.push_back(r.out.substr(at, end - at));
    }
    return offered;
  };
  struct Case {
    std::vector<std::string> words;  // after "murvel", the last one being typed
    std::vector<std::string> offered;
  } cases[] = {
      {{"fr"},                  {"friends"}},
      {{"friends", ""},         {"add", "accept", "remove", "set", "--folder", "--allow-tasks", "--help"}},
      {{"friends", "a"},        {"add", "accept"}},
      {{"shared", ""},          {"edit", "delete", "--title", "--notes", "--deadline", "--help"}},
      {{"login", "--"},         {"--server", "--password-stdin", "--help"}},
      {{"register", "--i"},     {"--invite"}},
      {{"invite", "--days", ""}, {}},
      {{"add_task", "--li"},    {"--list"}},
  };
  // The offers are compared in order, so a new option or subcommand for one of these commands must
  // be added to the table as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words.back());
    EXPECT_EQ(complete(c.words), c.offered);
  }
  // An empty first word asks for the full list of commands. "friends" is both a command and a tool
  // of the assistant, so the count makes sure it is offered once.
  const std::vector<std::string> first = complete({""});
  EXPECT_EQ(std::count(first.begin(), first.end(), "friends"), 1);
  EXPECT_THAT(first, ::testing::IsSupersetOf({"login", "watch", "tools", "add_task", "download_attachment", "--help"}));
}

TEST_F(CliTest, ToolsFromTheShellGiveTheAssistantsTexts) {
  // The texts contain relative times, so they can be compared only with a fixed clock; where that
  // is impossible the scenario is skipped with the reason.
  if (const auto why = whyClockCannotBePinned()) GTEST_SKIP() << *why;
  connect();
  // This moment has to match the one the pinned clock shows, or the ages and deadlines below would
  // shift. Thirty hours before it is 9 June, 08:00, and the deadline of the call lies 25 hours
  // after it.
  const Instant now = moscow(2025, 6, 10, 14, 0);
  TaskItem call = makeTask("k7mq", "Позвонить", TaskList("work"), now - std::chrono::hours(30));
  call.deadline = moscow(2025, 6, 11, 15, 0);
  call.deadlineHasTime = true;
  // A finished task next to an open one lets the status and include_done filters make a visible
  // difference.
  TaskItem bought = makeTask("b2c4", "Купить хлеб", TaskList("personal"), now - std::chrono::hours(50));
  bought.isDone = true;
  bought.completedAt = now - std::chrono::hours(2);
  writeTaskFile(dataDir, {.tasks = {call, bought}, .groups = TaskGroups::defaults()});

  // The left side is typed in a shell, the right side is what the assistant would send. Text turns
  // into the type the tool's schema asks for: "3" into a number, "false" into a boolean. A switch
  // without a value means true, and a hyphen may stand for an underscore in its name.
  struct Case {
    std::vector<std::string> args;
    json::object arguments;
  } cases[] = {
      {{"murvel_overview"}, {}},
      {{"list_tasks", "--status", "all", "--list", "Работа"}, {{"status", "all"}, {"list", "Работа"}}},
      {{"due_tasks", "--days", "3"}, {{"days", 3}}},
      {{"export_tasks", "--format", "json", "--include_done", "false"}, {{"format", "json"}, {"include_done", false}}},
      {{"complete_task", "--task", "нет такой"}, {{"task", "нет такой"}}},
      {{"friends"}, {}},
      {{"shared_overview", "--include-closed"}, {{"include_closed", true}}},
      {{"shared_task", "--task", "нет такой"}, {{"task", "нет такой"}}},
  };
  const std::string appHint = "подтвердить можно в приложении", commandHint = "подтвердить: murvel friends accept PETY-0003";
  std::map<std::string, std::string> env = environment;
  // The tool settings are laid over the fixture's environment, so the shell command sees the same
  // data directory and the same pinned clock as the session.
  for (const auto& [k, v] : toolEnvironment(dataDir, true)) env[k] = v;
  ToolSession assistant(dataDir, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // The session and the command work on the same files one after the other. The comparison holds
    // because none of the cases changes anything: the one tool that would is given a task that
    // does not exist.
    const ToolResult expected = assistant.call(c.args[0], c.arguments);
    const RunResult r = murvel(c.args, "", env);
    EXPECT_EQ(r.status, expected.isError ? 1 : 0);
    // The shell needs a final line break; one is added if the tool's text lacks it, and an
    // existing one is not doubled.
    std::string shown = expected.text.ends_with('\n') ? expected.text : expected.text + "\n";
    // Where the assistant is pointed at the application, a person at the shell gets the command.
    if (const std::size_t at = shown.find(appHint); at != std::string::npos) shown.replace(at, appHint.size(), commandHint);
    // A tool's error goes to standard error with status 1, and its normal text to standard output
    // with status 0.
    EXPECT_EQ(expected.isError ? r.err : r.out, shown);
  }
  EXPECT_EQ(readTaskFile(dataDir).tasks, (std::vector<TaskItem>{call, bought}));
}

TEST_F(CliTest, AddTaskFromTheShellTakesDeadlinesAsPeopleSayThem) {
  if (const auto why = whyClockCannotBePinned()) GTEST_SKIP() << *why;
  std::map<std::string, std::string> env = environment;
  for (const auto& [k, v] : toolEnvironment(dataDir, true)) env[k] = v;
  // The clock stands on Tuesday 10 June 2025, 14:00 Moscow time.
  const std::pair<const char*, Instant> cases[] = {
      {"в следующую пятницу в 9 утра", moscow(2025, 6, 20, 9, 0)},
      {"3 марта 27 вечером", moscow(2027, 3, 3, 19, 0)},
  };
  // From that Tuesday the nearest Friday is 13 June, so "next Friday" means the 20th. In the
  // second phrase 27 is read as the year 2027, not as an hour, and "evening" gives 19:00.
  for (const auto& [deadline, expected] : cases) {
    SCOPED_TRACE(deadline);
    const RunResult r = murvel({"add_task", "--title", "Отчёт", "--list", "work", "--deadline", deadline}, "", env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Добавлено в «Работа»"));
    // A new task is appended to the file, so the last entry is the one just added.
    const TaskItem added = readTaskFile(dataDir).tasks.back();
    EXPECT_EQ(iso(added.deadline), iso(expected));
    EXPECT_EQ(added.deadlineHasTime, true);
  }
  const RunResult refused = murvel({"add_task", "--title", "Отчёт", "--list", "work", "--deadline", "в 12 ночи"}, "", env);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "Не понял срок «в 12 ночи». Примеры: «завтра», «2026-12-10 15:00», «10.12».\n");
  // One task for each understood phrase, two in total, shows that the refused deadline did not
  // leave a task without one.
  EXPECT_EQ(readTaskFile(dataDir).tasks.size(), std::size(cases));
}

TEST_F(CliTest, WatchTellsWhatEachChangeDidAndReconnectsUntilInterrupted) {
  signIn(service.url());
  // What the service holds after each number: at 40 the world, at 41 the bread is done, at 42
  // Petya asks to be friends.
  SyncResponse at40 = world();
  // The starting state has no tasks and just the confirmed friend, so that the bread and Petya's
  // request each arrive as something new.
  at40.tasks.clear();
  at40.contacts = {contact(10, masha, "active")};
  SyncResponse at41 = at40;
  at41.seq = 41;
  at41.tasks = {bread()};
  at41.tasks[0].status = "done";
  // Built from the full world because that contains Petya's incoming request. Masha is unchanged
  // in it, so Petya is what there is to tell.
  SyncResponse at42 = world();
  at42.seq = 42;
  at42.tasks.clear();
  // Atomic because the handlers are called by the service, possibly on another thread than the one
  // running this scenario.
  std::atomic<int> calls = 0;
  service.on("GET", "/api/sync?after=40", [&](const RecordedRequest&) {
    // The greeting's catch-up finds nothing yet; the change after it finds the bread.
    return Reply::json(toJson(++calls == 1 ? at40 : at41));
  });
  service.on("GET", "/api/sync?after=41", Reply::json(toJson(at42)));
  std::atomic<int> connections = 0;
  service.on("GET", "/api/events", [&](const RecordedRequest&) {
    // The first connection closes after these two events, which forces the reconnection. The
    // second stays open, as a quiet stream would, so the program keeps waiting until it is
    // interrupted.
    if (++connections == 1) return Reply::events({"event: hello\ndata: 40\n\n", "event: change\ndata: 41\n\n"});
    Reply open = Reply::events({"event: hello\ndata: 41\n\n", "event: change\ndata: 42\n\n"});
    open.keepOpen = true;
    return open;
  });
  std::map<std::string, std::string> env = environment;
  Process watch({MURVEL_CLI_BINARY, "watch"}, env);

  std::vector<std::string> lines;
  for (int i = 0; i < 2; ++i) {
    // Ten seconds leave room for the one-second pause before the new connection, and a program
    // that prints nothing fails here instead of hanging.
    const std::optional<std::string> line = watch.readLine(std::chrono::seconds(10));
    ASSERT_TRUE(line) << "after " << lines.size() << " lines";
    lines.push_back(*line);
  }
  // The second connection's greeting repeats 41: nothing is asked or shown for it.
  EXPECT_THAT(lines, ::testing::ElementsAre(
                         ::testing::MatchesRegex("[0-9]{2}:[0-9]{2}:[0-9]{2} • \\[a1b2c3d4\\] Купить хлеб — от Маша, "
                                                 "сделана — ждёт подтверждения, файлов: 1"),
                         ::testing::EndsWith(" • Запрос в друзья от Петя (ID PETY-0003) — подтвердить: murvel "
                                             "friends accept PETY-0003")));
  // Interrupting is the normal way to leave the watch, so the status is 0 rather than a signal's
  // number.
  watch.kill(SIGINT);
  EXPECT_EQ(watch.wait(std::chrono::seconds(10)), 0);
  EXPECT_THAT(watch.readAllStderr(), HasSubstr("новая попытка через 1 с"));
  std::vector<std::string> targets;
  for (const RecordedRequest& r : service.requests()) targets.push_back(r.target);
  // The greeting 40 and the change 41 each ask for what follows 40, since the first answer still
  // ends at 40. After reconnecting, the greeting 41 equals the number already reached and asks
  // nothing, and the change 42 asks from 41.
  EXPECT_THAT(targets, ::testing::ElementsAre("/api/events", "/api/sync?after=40", "/api/sync?after=40", "/api/events",
                                              "/api/sync?after=41"));
  for (const RecordedRequest& r : service.requests()) {
    EXPECT_EQ(r.header("Authorization"), "Bearer tok");
    if (r.path() != "/api/events") continue;
    EXPECT_EQ(r.header("Accept"), "text/event-stream");
  }
}

TEST_F(CliTest, WatchReconnectsAfterAnEndlessLine) {
  signIn(service.url());
  // The greeting's catch-up finds nothing; the change numbered 8 is the bread.
  SyncResponse at7, at8;
  at7.seq = 7;
  at8.seq = 8;
  at8.tasks = {bread()};
  std::atomic<int> calls = 0;
  service.on("GET", "/api/sync?after=7", [&](const RecordedRequest&) { return Reply::json(toJson(++calls == 1 ? at7 : at8)); });
  std::atomic<int> connections = 0;
  service.on("GET", "/api/events", [&](const RecordedRequest&) {
    // The first connection sends one line that never ends; the second is well-behaved.
    std::vector<std::string> chunks{"event: hello\ndata: 7\n\n"};
    // Twenty pieces of 64 KiB make 1,310,720 bytes without a line break, more than the 1,048,576
    // of one MiB. The limit is passed with the seventeenth piece.
    if (++connections == 1) chunks.insert(chunks.end(), 20, std::string(64 * 1024, 'x'));
    else chunks.push_back("event: change\ndata: 8\n\n");
    Reply open = Reply::events(chunks);
    // The service leaves both connections open, so the first can end only because the client gives
    // it up.
    open.keepOpen = true;
    return open;
  });
  Process watch({MURVEL_CLI_BINARY, "watch"}, environment);
  // The bread can arrive only over the second connection, so this line also proves that the watch
  // recovered. Number 7 was reached before the break, and the second answer for "after 7" carries
  // the task.
  const std::optional<std::string> line = watch.readLine(std::chrono::seconds(10));
  ASSERT_TRUE(line);
  EXPECT_THAT(*line, ::testing::EndsWith(" • [a1b2c3d4] Купить хлеб — от Маша, новая — примите, файлов: 1"));
  watch.kill(SIGINT);
  EXPECT_EQ(watch.wait(std::chrono::seconds(10)), 0);
  EXPECT_THAT(watch.readAllStderr(),
              HasSubstr("Поток изменений прервался (Строка потока событий длиннее 1 МиБ); новая попытка через 1 с."));
  // Exactly two connections: the long line caused one retry, and the well-behaved stream caused
  // none.
  EXPECT_EQ(connections, 2);
}

TEST_F(CliTest, WatchStopsWhenTheSignInIsNoLongerValid) {
  signIn(service.url());
  // An invalid token cannot be cured by trying again, so a 401 ends the watch, unlike a broken
  // stream. If it were retried, the run below would not finish by itself.
  service.on("GET", "/api/events", Reply::json(json::object{{"error", "Нет входа"}}, 401));
  const RunResult r = murvel({"watch"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("войдите снова"));
}

// Needs a real terminal, because hiding typed characters is a terminal setting. The echo must come
// back after an answer and also after Ctrl-C, or the user's shell would stay blind.
TEST_F(CliTest, PasswordAtTheTerminalIsNotShownAndEchoComesBack) {
  service.on("POST", "/api/login", Reply::json(authReply("tok-3", owner)));
  struct Case {
    const char* name;
    std::string typed;  // after the prompt
    // The byte 0x03 is what Ctrl-C sends; the terminal turns it into SIGINT. The expected 128 +
    // SIGINT, which is 130, is the status shells use for a program stopped that way.
    int status;
  } cases[] = {{"answered", "hunter2\n", 0}, {"Ctrl-C", "hunt\x03", 128 + SIGINT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.clearRequests();
    PtyProcess login({MURVEL_CLI_BINARY, "login", "--server", service.url()}, environment);
    // Typing waits for each prompt, so the echo setting is read at a known point. By the time the
    // password prompt is visible the echo must already be off.
    ASSERT_TRUE(login.waitFor("Логин: "));
    EXPECT_TRUE(login.settings().c_lflag & ECHO);
    login.type("owner\n");
    ASSERT_TRUE(login.waitFor("Пароль: "));
    EXPECT_FALSE(login.settings().c_lflag & ECHO);
    login.type(c.typed);
    const std::string shown = login.readAll();
    EXPECT_EQ(login.wait(), c.status);
    // "hunt" begins both typed texts, so one check covers the complete password and the
    // interrupted one.
    EXPECT_THAT(shown, Not(HasSubstr("hunt")));
    EXPECT_TRUE(login.settings().c_lflag & ECHO);
    // An interrupted prompt must send nothing, not a login with half a password.
    EXPECT_EQ(service.requestCount(), c.status == 0 ? 1u : 0u);
  }
}

TEST_F(CliTest, LongDownloadShowsProgressOnATerminalOnly) {
  connect();
  Reply slow;
  slow.contentType = "application/pdf";
  // Ten pieces of 1,200 bytes give the 12,000 announced by the attachment. With 150 ms between
  // pieces the transfer lasts over a second, long enough for progress to be shown.
  slow.chunks.assign(10, std::string(1'200, 'x'));
  slow.chunkDelay = std::chrono::milliseconds(150);
  service.on("GET", "/api/attachments/att1", slow);
  // The list starts with the binary because it is passed directly to the terminal and to run, not
  // through the fixture's murvel, which would add it.
  const std::vector<std::string> args{MURVEL_CLI_BINARY, "download_attachment", "--task", "хлеб",
                                      "--folder",        (dir / "got").string()};

  PtyProcess terminal(args, environment);
  const std::string shown = terminal.readAll();
  EXPECT_EQ(terminal.wait(), 0);
  EXPECT_THAT(shown, HasSubstr("Скачивание report.pdf: 12 KB из 12 KB (100%)"));

  // The same download without a terminal keeps standard error empty, which matters to scripts. The
  // first run already saved report.pdf in that folder, so this copy gets "(2)" in its name and the
  // earlier file is not overwritten.
  const RunResult piped = run(args, "", environment);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.out, "Скачано:\n" + (dir / "got" / "report (2).pdf").string() + "\n");
}

}  // namespace
}  // namespace murvel::testing
