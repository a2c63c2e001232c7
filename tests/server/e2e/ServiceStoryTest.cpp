// The whole story of two people sharing a task, told by the stock clients — the murvel command
// and the murvel_mcp tool server — against a real murvel_server on a temporary folder, with
// `murvel watch` open on the assignee's side the whole time.
#include "ServiceHarness.h"

#include "core/remote/Account.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/ToolSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

namespace murvel::testing {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using ::testing::HasSubstr;
using ::testing::Not;

/// One person with their own data folder, speaking to the service through the stock clients.
struct Person {
  Person(const fs::path& root, const std::string& name, const std::string& server)
      : dataDir(root / name), home(root / (name + "-home")) {
    fs::create_directories(dataDir);
    env = {{"MURVEL_DATA_DIR", dataDir.string()},
           {"HOME", home.string()},
           {"XDG_CONFIG_HOME", (home / ".config").string()},
           {"TZ", "Europe/Moscow"},
           {"MURVEL_SERVER", server}};
  }

  RunResult murvel(std::vector<std::string> args, const std::string& input = "") const {
    args.insert(args.begin(), MURVEL_CLI_BINARY);
    return run(std::move(args), input, env);
  }
  std::string token() const { return Account::load(dataDir).value().token; }

  fs::path dataDir, home;
  std::map<std::string, std::string> env;
};

/// Whether `watch` said it is connected (its stream's greeting is in) within 20 s.
bool connected(Process& watch) {
  while (const auto line = watch.readErrLine(std::chrono::seconds(20)))
    if (line->find("На связи") != std::string::npos) return true;
  return false;
}

/// The next change `watch` prints ("21:49:16 • [a1b2c3d4] Отчёт за март — от Анна, новая …").
std::optional<std::string> nextChange(Process& watch) {
  static const std::regex line(R"(^\d\d:\d\d:\d\d • .+$)");
  while (const auto text = watch.readLine(std::chrono::seconds(20)))
    if (std::regex_match(*text, line)) return text;
  return std::nullopt;
}

TEST(ServiceStory, TwoPeopleShareATaskThroughTheStockClients) {
  TempDir dir;
  const fs::path data = dir / "service";
  // The first account's way in is made on a folder nobody has served from yet.
  const std::string firstInvite = makeInviteCode(data);
  ServerProcess server(data);
  Person anna(dir.path(), "anna", server.url()), boris(dir.path(), "boris", server.url());

  // Anna registers with the operator's code, invites Boris, and they become friends.
  RunResult r = anna.murvel({"register", "--invite", firstInvite, "--name", "Анна", "--password-stdin", "anna"},
                            "anna-secret-1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  r = anna.murvel({"invite", "--days", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("Код приглашения: (\\S+)"))) << r.out;
  r = boris.murvel({"register", "--invite", m[1].str(), "--name", "Борис", "--password-stdin", "boris"},
                   "boris-secret-1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  r = boris.murvel({"whoami"});
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("ID ([A-Z0-9]{4}-[A-Z0-9]{4})"))) << r.out;
  const std::string borisId = m[1].str();
  ASSERT_EQ(anna.murvel({"friends", "add", borisId}).status, 0);
  r = boris.murvel({"friends", "accept", "anna"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = boris.murvel({"friends", "set", "anna", "--allow-tasks", "yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  // An invitation made beside the running server works too.
  const auto vera = call(server.port(), "POST", "/api/register",
                         json::serialize(json::object{{"invite", makeInviteCode(data)}, {"username", "vera"},
                                                      {"display_name", "Вера"}, {"password", "vera-secret-1"},
                                                      {"device", "test"}}));
  EXPECT_EQ(vera.status / 100, 2) << vera.body;

  Process watch({MURVEL_CLI_BINARY, "watch"}, boris.env);
  ASSERT_TRUE(connected(watch));
  const auto changed = [&](const char* step) {
    const auto line = nextChange(watch);
    ASSERT_TRUE(line) << "watch saw nothing after: " << step;
    EXPECT_THAT(*line, HasSubstr("Отчёт за")) << step;
  };

  // Anna sends a task with a deadline and a file through her assistant's tools.
  const fs::path report = dir / "отчёт 1.txt";
  writeFile(report, "строка 1\nстрока 2\n");
  ToolSession annaTools(anna.dataDir, false), borisTools(boris.dataDir, false);
  ToolResult sent = annaTools.call("send_task", {{"friend", "boris"},
                                                 {"title", "Отчёт за март"},
                                                 {"notes", "Нужны цифры"},
                                                 {"deadline", "2030-06-01"},
                                                 {"files", json::array{report.string()}}});
  ASSERT_FALSE(sent.isError) << sent.text;
  changed("send_task");
  EXPECT_THAT(borisTools.call("shared_overview").text, HasSubstr("Отчёт за март"));

  // What went over the wire: a day-only deadline stays a date, the file keeps its name.
  const auto sync = call(server.port(), "GET", "/api/sync?after=0", "", boris.token()).json();
  const auto& task = sync.at("tasks").as_array().at(0).as_object();
  EXPECT_EQ(task.at("deadline"), "2030-06-01");
  EXPECT_EQ(task.at("deadline_has_time"), false);
  EXPECT_EQ(task.at("attachments").as_array().at(0).at("name"), "отчёт 1.txt");

  // Boris accepts, comments and finishes; Anna confirms and reopens.
  for (const auto& [tools, name, arguments] : std::vector<std::tuple<ToolSession*, std::string, json::object>>{
           {&borisTools, "shared_action", {{"task", "Отчёт за март"}, {"action", "accept"}}},
           {&borisTools, "shared_comment", {{"task", "Отчёт за март"}, {"text", "Начал, к пятнице"}}},
           {&borisTools, "shared_action", {{"task", "Отчёт за март"}, {"action", "done"}, {"comment", "Готово"}}},
           {&annaTools, "shared_action", {{"task", "Отчёт за март"}, {"action", "confirm"}}},
           {&annaTools, "shared_action", {{"task", "Отчёт за март"}, {"action", "reopen"}, {"comment", "Ещё апрель"}}},
       }) {
    SCOPED_TRACE(name + " " + json::serialize(arguments));
    const ToolResult result = tools->call(name, arguments);
    EXPECT_FALSE(result.isError) << result.text;
    changed(name.c_str());
  }
  const ToolResult detail = annaTools.call("shared_task", {{"task", "Отчёт за март"}});
  EXPECT_THAT(detail.text, HasSubstr("Начал, к пятнице"));
  EXPECT_THAT(detail.text, HasSubstr("Готово"));
  EXPECT_THAT(detail.text, HasSubstr("отчёт 1.txt"));

  // A confirmed-then-reopened task refuses an action out of turn, with the service's own words.
  const ToolResult outOfTurn = annaTools.call("shared_action", {{"task", "Отчёт за март"}, {"action", "confirm"}});
  EXPECT_TRUE(outOfTurn.isError);
  EXPECT_THAT(outOfTurn.text, Not(HasSubstr("Ошибка сервера")));

  // Boris downloads the file as it was sent.
  const ToolResult download = borisTools.call(
      "download_attachment", {{"task", "Отчёт за март"}, {"folder", (dir / "downloads").string()}});
  ASSERT_FALSE(download.isError) << download.text;
  EXPECT_EQ(readFile(dir / "downloads" / "отчёт 1.txt"), "строка 1\nстрока 2\n");

  // Anna edits and then deletes it with the command.
  r = anna.murvel({"shared", "edit", "Отчёт за март", "--title", "Отчёт за год"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  changed("shared edit");
  EXPECT_THAT(borisTools.call("shared_task", {{"task", "Отчёт за год"}}).text, HasSubstr("Отчёт за год"));
  r = anna.murvel({"shared", "delete", "Отчёт за год"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_THAT(borisTools.call("shared_overview", {{"include_closed", true}}).text, Not(HasSubstr("Отчёт за год")));

  watch.kill(SIGINT);
  EXPECT_EQ(watch.wait(std::chrono::seconds(10)), 0);
  EXPECT_EQ(server.stop(SIGTERM), 0);
  // The log names requests, never the secrets that travelled in them.
  const std::string log = server.process().readAllStderr();
  EXPECT_THAT(log, HasSubstr("POST /api/register 201"));
  for (const auto& secret : {firstInvite, anna.token(), std::string("anna-secret-1")}) EXPECT_THAT(log, Not(HasSubstr(secret)));
}

}  // namespace
}  // namespace murvel::testing
