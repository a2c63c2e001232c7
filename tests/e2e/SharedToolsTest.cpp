// The shared-task tools through the real murvel_mcp, against the fake remote service named by a
// saved account: every answer text, and every request each tool makes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <ranges>

#include "core/remote/Account.h"
#include "core/text/Calendar.h"
#include "core/text/JsonParse.h"
#include "core/text/JsonWriters.h"
#include "support/FakeService.h"
#include "support/RemoteSamples.h"
#include "support/TempDir.h"
#include "support/TimeZones.h"
#include "support/ToolSession.h"

namespace murvel::testing {
namespace {

namespace fs = std::filesystem;

// Expected from each tool while there is no usable saved account, whatever its arguments.
const char* const signInText = "Murvel не подключён к серверу: войдите в приложении (Друзья → Регистрация/Вход).";
// The synchronisation that a tool call makes first, once the account and any early argument check
// have passed. Tests compare whole lists of request lines with it, so a missing or an additional
// request fails them.
const char* const syncTarget = "GET /api/sync?after=0";

RemoteUser user(std::int64_t id, const std::string& login, const std::string& name, const std::string& friendId) {
  return RemoteUser{id, login, name, friendId};
}

// The owner may assign tasks to every contact made here, while they_can_assign keeps its default
// until world() sets it. The incoming flag is independent of the status, so a contact can be
// "active" and still be an incoming request.
RemoteContact contact(std::int64_t id, std::optional<RemoteUser> who, const std::string& status,
                      const std::string& folder, bool incoming = false) {
  RemoteContact c;
  c.id = id;
  c.user = std::move(who);
  c.status = status;
  c.incoming_request = incoming;
  c.i_can_assign = true;
  c.folder = folder;
  return c;
}

// Type and creation time are fixed. The size matters to the tests, since shared_task prints it:
// 12'000 becomes "12 KB".
RemoteAttachment attachment(const std::string& id, const std::string& name, std::int64_t size) {
  RemoteAttachment a;
  a.id = id;
  a.name = name;
  a.size = size;
  a.mime = "application/octet-stream";
  a.created_at = "2025-03-01T09:30:00Z";
  return a;
}

// The last value of each is the friend ID, which send_task has to send as the assignee whichever
// way the friend was named.
const RemoteUser owner = user(1, "owner", "Владелец", "OWNR-0001");
const RemoteUser masha = user(2, "masha", "Маша Петрова", "K7MQ-2XPA");
const RemoteUser anna = user(5, "anna", "Анна", "ANNA-0005");

// Sets the fields that decide where a task is listed and how its line reads. Ids should be longer
// than eight characters and differ within the first eight, because answers show just that part:
// "a1b2c3d4e5" appears as [a1b2c3d4].
RemoteTask sharedTask(const std::string& id, const std::string& title, const std::string& direction,
                      std::optional<RemoteUser> counterpart, const std::string& status) {
  RemoteTask t = sampleTask(id, title);
  t.direction = direction;
  t.counterpart = std::move(counterpart);
  t.status = status;
  return t;
}

// An incoming task waiting for the owner, one in work at a friend's, a closed one and a deleted one.
RemoteTask bread() {
  // Incoming and pending together are what put this task under the heading for the owner's action.
  // The deadline is printed with its stored digits, 2026-12-12T15:00, not moved to Moscow time.
  // The two lines of notes check that each is indented.
  RemoteTask t = sharedTask("a1b2c3d4e5", "Купить хлеб", "incoming", masha, "pending");
  t.deadline = "2026-12-12T15:00:00Z";
  t.deadline_has_time = true;
  t.notes = "Белый\nи чёрный";
  t.attachments = {attachment("att1", "report.pdf", 12'000), attachment("att2", "photo.png", 1'500'000)};
  return t;
}

// Outgoing and already accepted, so it is open but waits for nobody here: it belongs to the second
// section.
RemoteTask report() { return sharedTask("f6e5d4c3b2", "Отчёт за март", "outgoing", anna, "accepted"); }

// The status "confirmed" counts as closed, so the overview lists it only with include_closed,
// together with its closing comment.
RemoteTask oldOne() {
  RemoteTask t = sharedTask("closed0001", "Старое дело", "outgoing", anna, "confirmed");
  t.close_comment = "всё сделано";
  return t;
}

// The deleted flag outweighs the open status: the task is sent by the service but must not be
// listed, even with include_closed, nor found by its id.
RemoteTask removed() {
  RemoteTask t = sharedTask("deleted001", "Удалённое", "incoming", std::nullopt, "accepted");
  t.deleted = true;
  return t;
}

// The contacts are chosen to collide in lookups. "маша" is the login of contact 14 and also the
// start of contact 10's name, and the folder "Работа" holds the unconfirmed contact 12 ahead of
// the confirmed contact 13. Changing their order changes what the lookup tests prove.
SyncResponse world() {
  SyncResponse sync;
  sync.seq = 40;
  sync.me = owner;
  sync.tasks = {bread(), report(), oldOne(), removed()};
  sync.contacts = {
      contact(10, masha, "active", "Семья"),
      contact(11, user(3, "petya", "Петя", "PETY-0003"), "active", "Друзья", true),
      contact(12, user(4, "kolya", "Коля", "KOLY-0004"), "pending", "Работа"),
      contact(13, anna, "active", "Работа"),
      contact(14, user(6, "маша", "Другая", "OTHR-0006"), "active", "Прочее"),
  };
  // These go by position: index 0 is masha and index 3 is anna. A contact inserted before them
  // would shift the permissions to someone else.
  sync.contacts[0].they_can_assign = false;
  sync.contacts[3].they_can_assign = true;
  return sync;
}

// The target includes the query, so the name given to an upload is compared too.
std::string requestLine(const RecordedRequest& r) { return r.method + " " + r.target; }

// Covers everything received since the start or since the last clearRequests(), in the order the
// fake recorded it.
std::vector<std::string> requestLines(const FakeService& service) {
  std::vector<std::string> lines;
  for (const RecordedRequest& r : service.requests()) lines.push_back(requestLine(r));
  return lines;
}

// Runs one server process against a fake service and a private home directory. A test first
// prepares the account, the scripted replies and the files, then calls tools through ok() or
// error(), and finally inspects the requests that the service recorded.
class SharedToolsTest : public ::testing::Test {
 protected:
  // Tests write the account and upload files straight into these directories, often before a
  // server has run, so both must exist from the start.
  SharedToolsTest() {
    fs::create_directories(home);
    fs::create_directories(dataDir);
  }

  // The token saved here is the one expected back in the header "Authorization: Bearer tok".
  void saveAccount(const std::string& server) { Account{server, "tok", owner}.save(dataDir); }
  // The route is scripted without its query, and scripting it again replaces the reply. A test can
  // therefore change the service's state between two calls of the same running server.
  void serve(const SyncResponse& sync) { service.on("GET", "/api/sync", Reply::json(toJson(sync))); }
  // The usual setting: a saved account for the fake service, which knows world().
  void connect() {
    // The fake's address is known only at run time, so the account has to be written per test.
    saveAccount(service.url());
    serve(world());
  }

  // The process starts at the first call and is then kept for the whole test. Changes to
  // environment after that call no longer reach it.
  ToolSession& server() {
    if (!session) session.emplace(environment);
    return *session;
  }
  ToolResult call(const std::string& name, const json::object& arguments = {}) {
    return server().call(name, arguments);
  }

  // The answer of a call that must succeed; a failure shows the error text.
  std::string ok(const std::string& name, const json::object& arguments = {}) {
    // EXPECT does not leave the function, so the text is still returned and the caller's
    // comparison shows it as well.
    const ToolResult r = call(name, arguments);
    EXPECT_FALSE(r.isError) << r.text;
    return r.text;
  }
  // The error text of a call that must fail.
  std::string error(const std::string& name, const json::object& arguments = {}) {
    const ToolResult r = call(name, arguments);
    EXPECT_TRUE(r.isError) << r.text;
    return r.text;
  }

  // The order of these members matters. The paths are built from dir and the environment from the
  // paths. The session comes last and so is destroyed first, before the service and the directory
  // it works with.
  TempDir dir;
  fs::path home = dir / "home";
  fs::path dataDir = dir / "data";
  FakeService service;
  // HOME and the XDG variables keep the server's lookups inside the temporary directory instead of
  // the home of whoever runs the tests. The zone is fixed because deadlines are read as local
  // time.
  std::map<std::string, std::string> environment{
      {"MURVEL_DATA_DIR", dataDir.string()},
      {"HOME", home.string()},
      {"XDG_CONFIG_HOME", (home / ".config").string()},
      {"XDG_DATA_HOME", (home / ".local" / "share").string()},
      {"TZ", "Europe/Moscow"},
      {"MURVEL_SERVER", ""},
  };
  std::optional<ToolSession> session;
};

// Arguments that get every tool past its own checks to its first request.
const std::vector<std::pair<std::string, json::object>> everyTool = {
    {"shared_overview", {}},
    {"friends", {}},
    {"send_task", {{"friend", "Маша"}, {"title", "Купить хлеб"}}},
    {"shared_task", {{"task", "хлеб"}}},
    {"shared_action", {{"task", "хлеб"}, {"action", "accept"}}},
    {"shared_comment", {{"task", "хлеб"}, {"text", "Иду"}}},
    {"attach_file", {{"task", "хлеб"}, {"path", "/etc/hostname"}}},
    {"download_attachment", {{"task", "хлеб"}}},
};

// Covers three cases in one server run: no account file, a server named only in the environment,
// and an account file that cannot be used.
TEST_F(SharedToolsTest, WithoutSavedAccountEveryToolAsksToSignInAndNothingGoesOut) {
  // Even a server named in the environment is left alone.
  environment["MURVEL_SERVER"] = service.url();
  for (const auto& [name, arguments] : everyTool) {
    SCOPED_TRACE(name);
    EXPECT_EQ(error(name, arguments), signInText);
  }
  EXPECT_EQ(error("send_task"), signInText) << "the account comes before the argument check";

  // A damaged account file is no account.
  writeFile(dataDir / "account.json", R"({"server":")" + service.url() + R"(","token":"tok"})");
  // The file is well-formed JSON with a server and a token, but it says nothing about the user.
  EXPECT_EQ(error("friends"), signInText);
  // Counts over all the calls above, so neither the address from the environment nor the one in
  // the damaged file was contacted.
  EXPECT_EQ(service.requestCount(), 0u);

  // The catalogue is there all the same, after the local tools.
  const json::array tools = server().listTools();
  // Stops the test before the unsigned subtraction below could wrap around on a catalogue that is
  // too short.
  ASSERT_GE(tools.size(), everyTool.size());
  for (std::size_t i = 0; i < everyTool.size(); ++i) {
    // Compares the tail of the catalogue: the entry at size - 8 + i has to be the i-th of the
    // eight in everyTool. The order of everyTool is therefore part of the test.
    EXPECT_EQ(tools[tools.size() - everyTool.size() + i].at("name").as_string(), everyTool[i].first);
  }
}

TEST_F(SharedToolsTest, UnreachableServerFailsEveryToolWithTheClientsText) {
  std::string closed;
  {
    // The fake lives only for this block. Its address stays well-formed, but the fake no longer
    // answers there.
    FakeService gone;
    closed = gone.url();
  }
  saveAccount(closed);
  writeFile(home / "a.txt", "a");
  // Taken by value because the arguments are changed below and everyTool is shared by other tests.
  for (auto [name, arguments] : everyTool) {
    SCOPED_TRACE(name);
    // The file exists, so send_task has no reason of its own to refuse and the failed connection
    // has to be what it reports.
    if (name == "send_task") arguments["files"] = json::array{(home / "a.txt").string()};
    // Only the start is compared, as the rest is the detail of the connection failure.
    EXPECT_THAT(error(name, arguments), ::testing::StartsWith("Нет связи с сервером: "));
  }
}

TEST_F(SharedToolsTest, ASignInWithoutANamedServiceSaysHowToNameOne) {
  // Both addresses count as no service named. The account itself is present, so the answer must be
  // the one about the address and not signInText.
  for (const char* server : {"https://murvel.invalid", ""}) {
    SCOPED_TRACE(server);
    saveAccount(server);
    for (const auto& [name, arguments] : everyTool) {
      SCOPED_TRACE(name);
      EXPECT_EQ(error(name, arguments), "Сервис Murvel не настроен: укажите его адрес — murvel login --server URL или "
                                        "переменная MURVEL_SERVER.");
    }
  }
}

TEST_F(SharedToolsTest, OverviewSplitsWhatWaitsForTheOwner) {
  connect();
  // The expected text without closed tasks, reused below. The incoming pending task stands alone
  // in the first section, the accepted outgoing one in the second, and the closed and deleted
  // tasks are absent.
  const std::string open =
      "## Ждут действия владельца\n"
      "• [a1b2c3d4] Купить хлеб — от Маша Петрова, новая — примите, срок 2026-12-12T15:00, файлов: 2\n"
      "    Белый\n"
      "    и чёрный\n"
      "\n"
      "## Остальные\n"
      "• [f6e5d4c3] Отчёт за март — для Анна, в работе";
  EXPECT_EQ(ok("shared_overview"), open);
  EXPECT_EQ(ok("shared_overview", {{"include_closed", "true"}}), open) << "a text is not a boolean";
  // The closed task joins the end of the second section without a heading of its own, and its
  // closing comment follows as an indented line. The deleted task stays out.
  EXPECT_EQ(ok("shared_overview", {{"include_closed", true}}),
            open + "\n• [closed00] Старое дело — для Анна, закрыта\n    Как закрыта: всё сделано");

  const auto requests = service.requests();
  // Three calls made three synchronisations, so an answer is never built from an earlier call's
  // data. The count is taken before the further calls below.
  ASSERT_EQ(requests.size(), 3u);
  for (const RecordedRequest& r : requests) {
    EXPECT_EQ(requestLine(r), syncTarget);
    EXPECT_EQ(r.header("Authorization"), "Bearer tok");
  }

  // With nothing for the second section, its heading has to disappear too.
  SyncResponse onlyWaiting = world();
  onlyWaiting.tasks = {bread()};
  serve(onlyWaiting);
  EXPECT_THAT(ok("shared_overview"), ::testing::StartsWith("## Ждут действия владельца\n• [a1b2c3d4]"));
  EXPECT_THAT(ok("shared_overview"), ::testing::Not(::testing::HasSubstr("Остальные")));

  // One task is closed and one deleted, so nothing is open. The answer then speaks of open tasks
  // only, since closed ones were not asked for.
  SyncResponse onlyClosed = world();
  onlyClosed.tasks = {oldOne(), removed()};
  serve(onlyClosed);
  EXPECT_EQ(ok("shared_overview"), "Открытых общих задач нет.");
  // With closed tasks included, a lone deleted task still counts as nothing, and the wording
  // changes to no shared tasks at all.
  onlyClosed.tasks = {removed()};
  serve(onlyClosed);
  EXPECT_EQ(ok("shared_overview", {{"include_closed", true}}), "Общих задач нет.");
}

TEST_F(SharedToolsTest, FriendsListsEveryContactInTheServersOrder) {
  connect();
  SyncResponse sync = world();
  // Contacts without a user check the fallbacks: the name becomes "?" while login and ID are left
  // empty.
  sync.contacts.push_back(contact(15, std::nullopt, "active", "Без имени"));
  sync.contacts.push_back(contact(16, std::nullopt, "invited", "", true));
  serve(sync);
  // The incoming flag is looked at before the status: Петя is "active" and the last contact
  // "invited", yet both are shown as requests. After that, "pending" gives the waiting line, and
  // the remaining contacts get the folder and both permissions. The list ends in a newline, the
  // answer without friends does not.
  EXPECT_EQ(ok("friends"),
            "Мой ID: OWNR-0001 (Владелец)\n"
            "• Маша Петрова (логин masha, ID K7MQ-2XPA): папка «Семья», ставить ему задачи: можно, он мне: нельзя\n"
            "• Запрос в друзья от Петя (ID PETY-0003) — подтвердить можно в приложении\n"
            "• Коля (логин kolya, ID KOLY-0004): ждём подтверждения\n"
            "• Анна (логин anna, ID ANNA-0005): папка «Работа», ставить ему задачи: можно, он мне: можно\n"
            "• Другая (логин маша, ID OTHR-0006): папка «Прочее», ставить ему задачи: можно, он мне: нельзя\n"
            "• ? (логин , ID ): папка «Без имени», ставить ему задачи: можно, он мне: нельзя\n"
            "• Запрос в друзья от ? (ID ) — подтвердить можно в приложении\n");

  sync.contacts.clear();
  serve(sync);
  EXPECT_EQ(ok("friends"), "Мой ID: OWNR-0001 (Владелец)\nДрузей пока нет.");
  // A reply that does not say who the owner is must still give an answer, with "?" for the ID and
  // an empty name.
  sync.me.reset();
  serve(sync);
  EXPECT_EQ(ok("friends"), "Мой ID: ? ()\nДрузей пока нет.");
  EXPECT_EQ(requestLines(service), std::vector<std::string>(3, syncTarget));
}

// Adds a service that accepts a new task and its uploads. The scripted reply is the same whatever
// was sent, so a test has to look at createdBody() to learn what the tool really asked for.
class SendTaskTest : public SharedToolsTest {
 protected:
  SendTaskTest() {
    connect();
    RemoteTask created = sampleTask("new0task0001", "Купить хлеб");
    created.direction = "outgoing";
    service.on("POST", "/api/tasks", Reply::json(toJson(created)));
    service.on("POST", "/api/tasks/new0task0001/attachments", Reply::empty(201));
  }

  // The body of the last task created, as JSON.
  json::value createdBody() {
    // Searched from the end because requests pile up over several calls in a test and uploads may
    // follow the creation.
    for (const RecordedRequest& r : service.requests() | std::views::reverse) {
      if (requestLine(r) == "POST /api/tasks") return json::parse(r.body);
    }
    // Marks the test as failed but goes on, so a value has to be returned.
    ADD_FAILURE() << "no task created";
    return nullptr;
  }
};

TEST_F(SendTaskTest, FindsTheFriendByNameLoginIdFolderOrStartOfName) {
  struct Case {
    std::string friendName;
    std::string assignee;
    std::string answer;  // the friend's display name in the answer
  };
  // The row "маша" fixes the precedence: contact 14 has exactly this login, contact 10 only a name
  // that starts with it, and contact 10 has to win. A search that tried all logins before any name
  // would send the task to Другая.
  const Case cases[] = {
      // friend             assignee       answer
      {"k7mq2xpa", "K7MQ-2XPA", "Маша Петрова"},  // ID without the dash, in lower case
      {"K7MQ 2XPA", "K7MQ-2XPA", "Маша Петрова"},
      {"MASHA", "K7MQ-2XPA", "Маша Петрова"},  // login in any case
      {"маша ПЕТРОВА", "K7MQ-2XPA", "Маша Петрова"},
      {" \tМаш ", "K7MQ-2XPA", "Маша Петрова"},  // start of the name
      {"маша", "K7MQ-2XPA", "Маша Петрова"},     // an earlier start of a name beats a later login
      {"работа", "ANNA-0005", "Анна"},           // the folder, not the unconfirmed Коля's
      {"Anna-0005", "ANNA-0005", "Анна"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.friendName);
    // The name comes from the contact, not from the text typed, and the id is the first eight
    // characters of new0task0001.
    EXPECT_EQ(ok("send_task", {{"friend", c.friendName}, {"title", "Купить хлеб"}}),
              "Задача отправлена " + c.answer + ": [new0task] Купить хлеб");
    // Comparing the whole object also proves what is absent: without a deadline there is no
    // "deadline" key, while empty notes are sent as an empty text.
    EXPECT_EQ(createdBody(),
              (json::object{
                  {"assignee", c.assignee}, {"title", "Купить хлеб"}, {"notes", ""}, {"deadline_has_time", false}}));
  }
}

TEST_F(SendTaskTest, RefusalsBeforeAnythingIsCreated) {
  // A title that is missing and one that is not a text are refused alike.
  EXPECT_EQ(error("send_task", {{"friend", "Маша"}}), "Нужны поля friend и title.");
  EXPECT_EQ(error("send_task", {{"friend", "Маша"}, {"title", 5}}), "Нужны поля friend и title.");
  EXPECT_EQ(service.requestCount(), 0u) << "the argument check comes before the synchronisation";

  // The first three name a contact who exists but is still pending. The last two matter because an
  // empty text is the start of every name, so a plain prefix match would pick the first friend.
  // The name is quoted back untrimmed.
  for (const std::string friendName : {"Коля", "kolya", "KOLY-0004", "Никто", "", "  "}) {
    SCOPED_TRACE(friendName);
    EXPECT_EQ(error("send_task", {{"friend", friendName}, {"title", "Т"}}),
              "Друг «" + friendName + "» не найден среди подтверждённых друзей. Список: инструмент friends.");
  }

  writeFile(home / "a.txt", "a");
  // The first file is fine and the second missing, so the whole list has to be checked before the
  // task is created. The message shows the path with "~" already expanded.
  EXPECT_EQ(
      error("send_task", {{"friend", "Маша"}, {"title", "Т"}, {"files", json::array{"~/a.txt", "~/missing.txt"}}}),
      "Файл не найден: " + (home / "missing.txt").string());

  // What exists but cannot be uploaded is refused as early, wherever it stands in the list.
  std::filesystem::create_directory(home / "folder");
  // The link is followed to judge what it is, but the message names the link itself, as the caller
  // wrote it.
  std::filesystem::create_directory_symlink(home / "folder", home / "link");
  // Opening a FIFO for reading can block until a writer comes, so the tool has to judge it by its
  // type and not by trying to read it. Without the pipe the case would prove nothing, hence
  // ASSERT.
  ASSERT_EQ(::mkfifo((home / "pipe").c_str(), 0600), 0);
  const std::pair<std::string, std::string> unfit[] = {
      {"~/folder", "Это папка, а не файл: " + (home / "folder").string()},
      {"~/link", "Это папка, а не файл: " + (home / "link").string()},
      {"~/pipe", "Это не обычный файл: " + (home / "pipe").string()},
      {"/dev/null", "Это не обычный файл: /dev/null"},
  };
  for (const auto& [path, message] : unfit) {
    SCOPED_TRACE(path);
    EXPECT_EQ(error("send_task", {{"friend", "Маша"}, {"title", "Т"}, {"files", json::array{"~/a.txt", path}}}),
              message);
  }
  // Six unknown names, one missing file and the four unfit paths make 11 calls, each with its
  // synchronisation and no POST. The two calls without a proper title sent nothing.
  EXPECT_EQ(requestLines(service), std::vector<std::string>(7 + std::size(unfit), syncTarget));
}

TEST_F(SendTaskTest, DeadlineGoesAsLocalDayOrUtcInstant) {
  // Takes any JSON value, so that a deadline of the wrong type can be sent too, and returns the
  // body of the task just created.
  const auto send = [&](const json::value& deadline) {
    const std::string answer =
        ok("send_task", {{"friend", "Маша"}, {"title", "Купить хлеб"}, {"notes", "Белый"}, {"deadline", deadline}});
    EXPECT_EQ(answer, "Задача отправлена Маша Петрова: [new0task] Купить хлеб");
    return createdBody().as_object();
  };

  json::object body = send("2026-12-12 15:00");  // Moscow, UTC+3
  // 15:00 at UTC+3 is 12:00 in UTC. A deadline with a time is sent as an instant, and the flag
  // below tells the receiver that the time counts.
  EXPECT_EQ(body.at("deadline"), "2026-12-12T12:00:00Z");
  EXPECT_EQ(body.at("deadline_has_time"), true);
  EXPECT_EQ(body.at("notes"), "Белый");

  // Tomorrow in Moscow; the two readings of the clock cover a call across midnight.
  const ScopedTimeZone moscow("Europe/Moscow");
  // Computed in the test's own process, which therefore needs the zone the server gets from TZ.
  // Between midnight and 03:00 in Moscow the UTC date is still the day before.
  const auto tomorrow = [] {
    const calendar::LocalDateTime day = calendar::localTime(calendar::addDays(currentInstant(), 1));
    // The date takes ten characters and the terminator, so 16 are enough.
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
    return std::string(text);
  };
  const std::string before = tomorrow();
  body = send("завтра");
  EXPECT_THAT(std::string(body.at("deadline").as_string()), ::testing::AnyOf(before, tomorrow()));
  // A day without a time is sent as the plain local date. Turning it into a UTC instant could move
  // it to the day before.
  EXPECT_EQ(body.at("deadline_has_time"), false);

  // A deadline that cannot be understood does not stop the task: it is created without one.
  for (const json::value& unreadable : {json::value("когда-нибудь"), json::value(42)}) {
    body = send(unreadable);
    EXPECT_FALSE(body.contains("deadline"));
    EXPECT_EQ(body.at("deadline_has_time"), false);
  }
}

TEST_F(SendTaskTest, FilesAreUploadedInOrderAfterTheTaskIsCreated) {
  writeFile(home / "a.txt", "первый");
  writeFile(dir / "b.pdf", "%PDF");
  // One path is relative to the home directory and one absolute. The count at the end of the
  // answer appears only when files were sent.
  EXPECT_EQ(
      ok("send_task",
         {{"friend", "Маша"}, {"title", "Купить хлеб"}, {"files", json::array{"~/a.txt", (dir / "b.pdf").string()}}}),
      "Задача отправлена Маша Петрова: [new0task] Купить хлеб, файлов: 2");
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 4u);
  // The order is forced by the data: the synchronisation gives the friend's ID for the creation,
  // and the creation's reply gives the task id for the upload addresses.
  EXPECT_EQ(requestLine(requests[0]), syncTarget);
  EXPECT_EQ(requestLine(requests[1]), "POST /api/tasks");
  EXPECT_EQ(requestLine(requests[2]), "POST /api/tasks/new0task0001/attachments?name=a.txt");
  EXPECT_EQ(requests[2].body, "первый");
  // The type has to follow from the file's extension, as the call does not name one.
  EXPECT_EQ(requests[2].header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(requestLine(requests[3]), "POST /api/tasks/new0task0001/attachments?name=b.pdf");
  EXPECT_EQ(requests[3].body, "%PDF");

  // "files" that is not an array of texts only means no files.
  service.clearRequests();
  // One wrong element discards the whole list, so even the valid "~/a.txt" is not uploaded and the
  // answer has no file count.
  EXPECT_EQ(ok("send_task", {{"friend", "Маша"}, {"title", "Купить хлеб"}, {"files", json::array{"~/a.txt", 1}}}),
            "Задача отправлена Маша Петрова: [new0task] Купить хлеб");
  EXPECT_EQ(requestLines(service), (std::vector<std::string>{syncTarget, "POST /api/tasks"}));

  // The first refused upload ends the tool; the rest are not tried.
  service.clearRequests();
  service.on("POST", "/api/tasks/new0task0001/attachments", Reply::json(json::object{{"error", "Места нет"}}, 507));
  // The service's own error text becomes the answer. The task was created before the upload
  // failed, and no request takes it back, as the list below shows.
  EXPECT_EQ(error("send_task", {{"friend", "Маша"},
                                {"title", "Купить хлеб"},
                                {"files", json::array{"~/a.txt", (dir / "b.pdf").string()}}}),
            "Места нет");
  EXPECT_EQ(requestLines(service), (std::vector<std::string>{syncTarget, "POST /api/tasks",
                                                             "POST /api/tasks/new0task0001/attachments?name=a.txt"}));
}

TEST_F(SharedToolsTest, AttachFileUploadsToTheNamedTask) {
  connect();
  service.on("POST", "/api/tasks/f6e5d4c3b2/attachments", Reply::empty(201));
  writeFile(home / "report.pdf", "%PDF-1.7");
  // The task is found by a piece of its title in another case, and the answer gives the full
  // title.
  EXPECT_EQ(ok("attach_file", {{"task", "отчёт"}, {"path", "~/report.pdf"}}),
            "Файл report.pdf приложен к «Отчёт за март».");
  const RecordedRequest upload = service.lastRequest();
  EXPECT_EQ(requestLine(upload), "POST /api/tasks/f6e5d4c3b2/attachments?name=report.pdf");
  EXPECT_EQ(upload.body, "%PDF-1.7");
  EXPECT_EQ(upload.header("Content-Type"), "application/pdf");

  service.clearRequests();
  EXPECT_EQ(error("attach_file", {{"task", "отчёт"}, {"path", "~/nope.pdf"}}),
            "Файл не найден: " + (home / "nope.pdf").string());
  // A missing path is treated as an empty one, so nothing follows the colon.
  EXPECT_EQ(error("attach_file", {{"task", "отчёт"}}), "Файл не найден: ");
  // A bare "~" is expanded as well and turns out to be the home directory.
  EXPECT_EQ(error("attach_file", {{"task", "отчёт"}, {"path", "~"}}), "Это папка, а не файл: " + home.string());
  // The task is looked for before the path.
  EXPECT_EQ(error("attach_file", {{"task", "нет такой"}, {"path", "~/nope.pdf"}}),
            "Общая задача «нет такой» не найдена.");
  // Each of the four failures still cost a synchronisation, since the task is looked up first, but
  // none led to an upload.
  EXPECT_EQ(requestLines(service), std::vector<std::string>(4, syncTarget));
}

TEST_F(SharedToolsTest, TaskDetailComesFromTheSingleTaskRequest) {
  connect();
  // Starts from the synchronised task and adds the history, which is what the second request is
  // needed for.
  RemoteTask detail = bread();
  detail.history = std::vector<RemoteHistoryItem>{
      RemoteHistoryItem{1, masha, "created", std::nullopt, "2025-03-01T09:30:00Z"},
      RemoteHistoryItem{2, std::nullopt, "comment", "Не забудь", "2025-03-02T10:00:00Z"},
  };
  service.on("GET", "/api/tasks/a1b2c3d4e5", Reply::json(toJson(detail)));
  // The text is trimmed and matched without regard to case as the start of an id; the request
  // below then uses the full id. Sizes are decimal: 12'000 bytes are 12 KB and 1'500'000 are 1.5
  // MB, where units of 1024 would give about 11.7 and 1.4. History times are cut to the minute,
  // the creation time is not.
  EXPECT_EQ(ok("shared_task", {{"task", " A1B2C3 "}}),
            "• [a1b2c3d4] Купить хлеб — от Маша Петрова, новая — примите, срок 2026-12-12T15:00, файлов: 2\n"
            "    Белый\n"
            "    и чёрный\n"
            "\n"
            "id: a1b2c3d4e5\n"
            "создана: 2025-03-01T09:30:00Z\n"
            "\n"
            "Вложения:\n"
            "• report.pdf (12 KB, id att1)\n"
            "• photo.png (1.5 MB, id att2)\n"
            "\n"
            "История:\n"
            "• 2025-03-01T09:30 Маша Петрова: created\n"
            "• 2025-03-02T10:00 ?: comment — Не забудь");
  EXPECT_EQ(requestLines(service), (std::vector<std::string>{syncTarget, "GET /api/tasks/a1b2c3d4e5"}));

  // The title differs from the synchronised one to show the roles of the two replies: the first
  // finds the task, the second supplies the text.
  RemoteTask plain = report();
  plain.title = "Отчёт за март (сервер)";
  // An empty history leaves out its heading, just as a task without attachments leaves out theirs.
  plain.history = std::vector<RemoteHistoryItem>{};
  service.on("GET", "/api/tasks/f6e5d4c3b2", Reply::json(toJson(plain)));
  EXPECT_EQ(
      ok("shared_task", {{"task", "ОТЧЁТ"}}),
      "• [f6e5d4c3] Отчёт за март (сервер) — для Анна, в работе\n\nid: f6e5d4c3b2\nсоздана: 2025-03-01T09:30:00Z");

  // The task is still in the synchronisation, so the tool gets as far as the second request and
  // has to pass on that reply's error text.
  service.on("GET", "/api/tasks/f6e5d4c3b2", Reply::json(json::object{{"error", "задача не найдена"}}, 404));
  EXPECT_EQ(error("shared_task", {{"task", "отчёт"}}), "задача не найдена");
  // The full id of a deleted task is present in the synchronisation and still must not match.
  EXPECT_EQ(error("shared_task", {{"task", "deleted001"}}), "Общая задача «deleted001» не найдена.");
  // A missing argument acts as an empty text, which has to match no task rather than the first
  // one.
  EXPECT_EQ(error("shared_task"), "Общая задача «» не найдена.");
}

// The records beside the text carry what the text shows, in its order, and an error has none.
TEST_F(SharedToolsTest, DataToolsReturnTheirRecordsBesideTheText) {
  connect();
  // callResult() gives the result object itself, so its structured part can be examined;
  // toolResult() reduces the same object to the text.
  const json::object overview = server().callResult("shared_overview", {{"include_closed", true}});
  const std::string overviewText = toolResult(overview).text;
  ASSERT_TRUE(overview.contains("structuredContent"));
  std::vector<std::string> shown;
  // Walks the sections in the order of the text and collects the short ids, checking that each
  // record's id and title stand together in the text.
  for (const char* part : {"waiting", "others"}) {
    for (const json::value& task : overview.at("structuredContent").at(part).as_array()) {
      shown.emplace_back(task.at("shortId").as_string());
      EXPECT_NE(overviewText.find("[" + shown.back() + "] " + std::string(task.at("title").as_string())),
                std::string::npos);
    }
  }
  // The closed task is here because include_closed was given; the deleted one is missing from the
  // records as from the text.
  EXPECT_EQ(shown, (std::vector<std::string>{"a1b2c3d4", "f6e5d4c3", "closed00"}));
  const json::object& waiting = overview.at("structuredContent").at("waiting").as_array().at(0).as_object();
  EXPECT_EQ(waiting.at("id"), "a1b2c3d4e5");
  EXPECT_EQ(waiting.at("needsMe"), true);
  EXPECT_EQ(waiting.at("statusTitle"), "новая — примите");
  // The record keeps the complete UTC time, where the text cuts it to the minute and drops the Z.
  EXPECT_EQ(waiting.at("deadline"), "2026-12-12T15:00:00Z");
  EXPECT_EQ(waiting.at("deadlineHasTime"), true);
  EXPECT_EQ(waiting.at("counterpart").at("displayName"), "Маша Петрова");
  EXPECT_EQ(waiting.at("attachments").as_array().size(), 2u);
  EXPECT_EQ(overview.at("structuredContent").at("others").as_array().at(1).at("closeComment"), "всё сделано");

  const json::object friends = server().callResult("friends");
  const std::string friendsText = toolResult(friends).text;
  ASSERT_TRUE(friends.contains("structuredContent"));
  EXPECT_EQ(friends.at("structuredContent").at("me").at("friendId"), "OWNR-0001");
  const json::array& people = friends.at("structuredContent").at("friends").as_array();
  // All five contacts have a record, including the unconfirmed ones. ASSERT guards the indexing
  // below.
  ASSERT_EQ(people.size(), world().contacts.size());
  EXPECT_EQ(people[0].at("folder"), "Семья");
  EXPECT_EQ(people[0].at("theyCanAssign"), false);
  // In world() this contact's status is "active". The record reports "incoming" because of its
  // flag, following the same precedence as the text.
  EXPECT_EQ(people[1].at("status"), "incoming");
  EXPECT_EQ(people[2].at("status"), "pending");
  for (const json::value& person : people)
    EXPECT_NE(friendsText.find(std::string(person.at("friendId").as_string())), std::string::npos);

  RemoteTask detail = bread();
  // The entry has no author, so the comparison of the whole object below shows that the record
  // then has no key for one, instead of a null or the "?" of the text.
  detail.history = std::vector<RemoteHistoryItem>{
      RemoteHistoryItem{2, std::nullopt, "comment", "Не забудь", "2025-03-02T10:00:00Z"}};
  service.on("GET", "/api/tasks/a1b2c3d4e5", Reply::json(toJson(detail)));
  const json::object task = server().callResult("shared_task", {{"task", "хлеб"}});
  ASSERT_TRUE(task.contains("structuredContent"));
  const json::array& history = task.at("structuredContent").at("task").at("history").as_array();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(
      history[0],
      (json::object{{"seq", 2}, {"kind", "comment"}, {"createdAt", "2025-03-02T10:00:00Z"}, {"text", "Не забудь"}}));

  const json::object missing = server().callResult("shared_task", {{"task", "нет такой"}});
  EXPECT_TRUE(toolResult(missing).isError);
  EXPECT_FALSE(missing.contains("structuredContent"));
}

TEST_F(SharedToolsTest, ActionIsForwardedAndAnsweredWithTheServersStatus) {
  connect();
  // The synchronisation keeps saying "accepted" while the action's reply says "confirmed". The
  // answer "закрыта" can therefore come only from the reply.
  RemoteTask confirmed = report();
  confirmed.status = "confirmed";
  service.on("POST", "/api/tasks/f6e5d4c3b2/confirm", Reply::json(toJson(confirmed)));
  EXPECT_EQ(ok("shared_action", {{"task", "f6e5d4c3"}, {"action", "confirm"}}),
            "Готово: [f6e5d4c3] Отчёт за март — закрыта");
  EXPECT_EQ(requestLine(service.lastRequest()), "POST /api/tasks/f6e5d4c3b2/confirm");
  // The comment field is sent even when the caller gave none, as an empty text.
  EXPECT_EQ(service.lastRequest().body, R"({"comment":""})");

  // Whether a reason is needed is the service's decision: the tool forwards the empty comment and
  // passes on the refusal.
  service.on("POST", "/api/tasks/a1b2c3d4e5/decline", Reply::json(json::object{{"error", "Нужна причина"}}, 422));
  EXPECT_EQ(error("shared_action", {{"task", "хлеб"}, {"action", "decline"}}), "Нужна причина");
  EXPECT_EQ(service.lastRequest().body, R"({"comment":""})");
  RemoteTask declined = bread();
  declined.status = "declined";
  // Replaces the refusal scripted above for the same route, so the second attempt succeeds.
  service.on("POST", "/api/tasks/a1b2c3d4e5/decline", Reply::json(toJson(declined)));
  EXPECT_EQ(ok("shared_action", {{"task", "хлеб"}, {"action", "decline"}, {"comment", "Некогда"}}),
            "Готово: [a1b2c3d4] Купить хлеб — отклонена");
  EXPECT_EQ(service.lastRequest().body, R"({"comment":"Некогда"})");

  // An action outside the list still travels as one path segment; the server refuses it.
  EXPECT_EQ(error("shared_action", {{"task", "хлеб"}, {"action", "../x"}}),
            "no reply scripted for POST /api/tasks/a1b2c3d4e5/..%2Fx");

  service.clearRequests();
  EXPECT_EQ(error("shared_action", {{"task", "хлеб"}}), "Нужно поле action.");
  EXPECT_EQ(error("shared_action", {{"task", "хлеб"}, {"action", true}}), "Нужно поле action.");
  // Both the task and the action are wrong in this call, and the task's error has to win.
  EXPECT_EQ(error("shared_action", {{"task", "нет такой"}}), "Общая задача «нет такой» не найдена.");
  // The action is checked only after the task is found, so even these refusals cost a
  // synchronisation each, but no POST.
  EXPECT_EQ(requestLines(service), std::vector<std::string>(3, syncTarget));
}

TEST_F(SharedToolsTest, CommentNamesTheSynchronisedTitle) {
  connect();
  // The reply has no body, so the title in the answer has to come from the synchronisation.
  service.on("POST", "/api/tasks/a1b2c3d4e5/comments", Reply::empty(204));
  EXPECT_EQ(ok("shared_comment", {{"task", "хлеб"}, {"text", "Уже иду"}}), "Комментарий добавлен в «Купить хлеб».");
  EXPECT_EQ(service.lastRequest().body, R"({"comment":"Уже иду"})");
  // A missing text is not refused by the tool; it is sent as an empty comment.
  EXPECT_EQ(ok("shared_comment", {{"task", "хлеб"}}), "Комментарий добавлен в «Купить хлеб».");
  EXPECT_EQ(service.lastRequest().body, R"({"comment":""})");
  EXPECT_EQ(requestLines(service), (std::vector<std::string>{syncTarget, "POST /api/tasks/a1b2c3d4e5/comments",
                                                             syncTarget, "POST /api/tasks/a1b2c3d4e5/comments"}));

  // The body is not JSON and holds no error text to pass on, so the answer falls back to the
  // status and the HTML is not shown.
  service.on("POST", "/api/tasks/a1b2c3d4e5/comments", Reply::text("<html>", 500, "text/html"));
  EXPECT_EQ(error("shared_comment", {{"task", "хлеб"}, {"text", "x"}}), "Ошибка сервера (500)");
}

TEST_F(SharedToolsTest, DownloadSavesIntoMurvelInDownloadsAndAnswersTheRealPaths) {
  connect();
  service.on("GET", "/api/attachments/att1", Reply::text("PDF bytes", 200, "application/pdf"));
  service.on("GET", "/api/attachments/att2", Reply::text("PNG bytes", 200, "image/png"));
  // The folder expected when the user's directory settings name none, which is the case until the
  // next test writes them.
  const fs::path murvel = home / "Downloads" / "Murvel";

  // Without "file" all attachments are fetched, in the task's order, and the missing folders are
  // created.
  EXPECT_EQ(ok("download_attachment", {{"task", "хлеб"}}),
            "Скачано:\n" + (murvel / "report.pdf").string() + "\n" + (murvel / "photo.png").string());
  EXPECT_EQ(readFile(murvel / "report.pdf"), "PDF bytes");
  EXPECT_EQ(readFile(murvel / "photo.png"), "PNG bytes");
  EXPECT_EQ(requestLines(service),
            (std::vector<std::string>{syncTarget, "GET /api/attachments/att1", "GET /api/attachments/att2"}));

  // By id, and by a piece of the name in another case; a second copy gets a free name.
  EXPECT_EQ(ok("download_attachment", {{"task", "хлеб"}, {"file", "att1"}}),
            "Скачано:\n" + (murvel / "report (2).pdf").string());
  EXPECT_EQ(ok("download_attachment", {{"task", "хлеб"}, {"file", "PHOTO"}}),
            "Скачано:\n" + (murvel / "photo (2).png").string());
  // An empty "file" means no filter, not a name that matches nothing. A folder given by the caller
  // is used as it is, without a Murvel folder inside, and the names are free there, so no number
  // is added.
  EXPECT_EQ(ok("download_attachment", {{"task", "хлеб"}, {"file", ""}, {"folder", "~/Desktop/x"}}),
            "Скачано:\n" + (home / "Desktop/x/report.pdf").string() + "\n" + (home / "Desktop/x/photo.png").string());

  service.clearRequests();
  // No match among the attachments and a task without attachments give the same answer, and
  // neither leads to a download.
  EXPECT_EQ(error("download_attachment", {{"task", "хлеб"}, {"file", "zip"}}),
            "У задачи «Купить хлеб» нет таких вложений.");
  EXPECT_EQ(error("download_attachment", {{"task", "отчёт"}}), "У задачи «Отчёт за март» нет таких вложений.");
  EXPECT_EQ(requestLines(service), std::vector<std::string>(2, syncTarget));

  // The first failed download ends the tool.
  service.on("GET", "/api/attachments/att1", Reply::json(json::object{{"error", "нет"}}, 404));
  // Unlike the other tools, a failed download does not pass on the service's error text "нет" but
  // answers with a fixed text and the status.
  EXPECT_EQ(error("download_attachment", {{"task", "хлеб"}, {"folder", (dir / "fail").string()}}),
            "Файл недоступен (404)");
  EXPECT_EQ(service.lastRequest().target, "/api/attachments/att1");
  // The second attachment would have succeeded, so its absence, together with att1 as the last
  // request, shows that it was not tried.
  EXPECT_FALSE(fs::exists(dir / "fail" / "photo.png"));
}

TEST_F(SharedToolsTest, DownloadsFolderFollowsTheUsersDirectorySettings) {
  connect();
  service.on("GET", "/api/attachments/att1", Reply::text("PDF bytes"));
  // The settings file has to be in place before the first tool call, which is what starts the
  // server.
  fs::create_directories(home / ".config");
  // "$HOME" is written literally, so the server has to expand it. The Murvel folder is still added
  // below the directory named here.
  writeFile(home / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Загрузки\"\n");
  EXPECT_EQ(ok("download_attachment", {{"task", "хлеб"}, {"file", "report"}}),
            "Скачано:\n" + (home / "Загрузки" / "Murvel" / "report.pdf").string());
}

}  // namespace
}  // namespace murvel::testing
