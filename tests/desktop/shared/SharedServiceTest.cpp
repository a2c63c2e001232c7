// The shared side's session against a real murvel_server: signing in and out, a task arriving,
// actions, attachments, reconnection.
#include "desktop/shared/SharedServiceTest.h"

#include <signal.h>

#include <random>

namespace murvel::testing {
namespace {

// Runs SharedSession against a live server process and checks what reaches the session, the disk
// and the other person. Calls on the session show their results later, through sync(), pending()
// and the signals, so each step is followed by waitUntil before the next one relies on it. The
// fixture supplies the server, a pair of befriended users with one common task, and the list in
// which notifiers collect their texts. Anna's side goes through her tool server or the plain API,
// so a change has to cross the real service to be seen.
TEST_F(SharedServiceTest, SignInSavesTheAccountAndSignOutForgetsIt) {
  SharedSession session(boris(), RemoteTimeouts{}, reconnectDelay);
  QStringList errors;
  // Ordinary messages come through the same signal; the flag separates failures from them.
  QObject::connect(&session, &SharedSession::message, [&](const QString& text, bool error) {
    if (error) errors << text;
  });
  // The failed attempt comes first, while the folder is still empty, so the checks below show that
  // a refusal leaves neither an account in memory nor a file on disk.
  session.signIn(QString::fromStdString(server_->url()), "boris", "wrong-password");
  ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
  EXPECT_FALSE(session.account());
  EXPECT_FALSE(std::filesystem::exists(Account::fileURL(boris())));

  // The address is given with a slash at the end, yet the saved one must equal url() without it.
  session.signIn(QString::fromStdString(server_->url() + "/"), "boris", "boris-password-1");
  ASSERT_TRUE(waitUntil([&] { return session.sync() != nullptr; }));
  const std::optional<Account> saved = Account::load(boris());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved, session.account());
  EXPECT_EQ(saved->server, server_->url());
  EXPECT_EQ(saved->user.friend_id, pair_.borisFriendId);
  // Masked with perms::all and compared for equality, so the file must be readable and writable by
  // its owner and carry no further permission bits.
  EXPECT_EQ(std::filesystem::status(Account::fileURL(boris())).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_NE(titled(session, "Общая задача"), nullptr);

  // A second session on the same folder starts signed in, as murvel and murvel_mcp would.
  SharedSession again(boris(), RemoteTimeouts{}, reconnectDelay);
  EXPECT_EQ(again.account(), saved);

  session.signOut();
  // The account going away is not enough: the wait also needs pending() to reach 0, so that the
  // server has dealt with the sign-out before the token is tried below.
  ASSERT_TRUE(waitUntil([&] { return !session.account() && session.pending() == 0; }));
  EXPECT_EQ(session.sync(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(Account::fileURL(boris())));
  try {
    // Uses the token copied into "saved" before the sign-out. A sync that succeeds falls through
    // to ADD_FAILURE; the expected way out is the exception with status 401.
    MurvelAPI(*saved).sync(0);
    ADD_FAILURE() << "the token must be gone on the server too";
  } catch (const RemoteError& e) {
    EXPECT_EQ(e.status(), 401);
  }
}

TEST_F(SharedServiceTest, RegisterByInvitationAndKeepFriends) {
  MurvelAPI annaApi(server_->url(), pair_.annaToken);
  const std::string code = annaApi.newInvite(1).code;
  SharedSession vera(dir_ / "vera", RemoteTimeouts{}, reconnectDelay);
  // Vera's session gets its own notifier, writing to the fixture's list. Boris is not signed in
  // during this test, so the notices in it are hers.
  vera.setNotifier([this](const QString& title, const QString& body) { notices_ << title + ": " + body; });
  vera.registerAccount(QString::fromStdString(server_->url()), QString::fromStdString(code), "vera", "Вера",
                       "vera-password-1");
  ASSERT_TRUE(waitUntil([&] { return vera.sync() && vera.isConnected(); }));
  ASSERT_EQ(Account::load(dir_ / "vera"), vera.account());
  EXPECT_EQ(vera.account()->user.display_name, "Вера");

  // Looks the contact up afresh in the current sync at each use, because the list is replaced as
  // changes arrive. Null covers both no sync yet and an empty contact list, which is how the
  // removal at the end is recognised.
  const auto friendOf = [&]() -> const RemoteContact* {
    return vera.sync() && !vera.sync()->contacts.empty() ? &vera.sync()->contacts.front() : nullptr;
  };
  annaApi.addFriend(vera.account()->user.friend_id);
  ASSERT_TRUE(waitUntil([&] { return friendOf() && friendOf()->incoming_request; }));
  ASSERT_TRUE(waitUntil([&] { return !notices_.isEmpty(); }));
  EXPECT_TRUE(notices_.front().startsWith("Анна: Запрос в друзья от Анна (ID ")) << notices_.front().toStdString();

  // The id is copied out, so the later calls do not depend on a pointer into a sync that may be
  // gone.
  const qint64 contact = friendOf()->id;
  vera.acceptFriend(contact);
  // Sent straight after the acceptance without waiting in between, so the session has to bring
  // both changes through. The true argument lets the friend assign tasks, which they_can_assign
  // confirms below.
  vera.updateFriend(contact, QString("Работа"), true);
  ASSERT_TRUE(waitUntil([&] { return vera.pending() == 0 && friendOf()->folder == "Работа"; }));
  EXPECT_TRUE(friendOf()->isActive());
  EXPECT_TRUE(friendOf()->they_can_assign);
  // Anna may now give Vera tasks, and Vera finds them in her inbox.
  ASSERT_FALSE(annaSays("send_task", {{"friend", "Вера"}, {"title", "Проверить отчёт"}}).isError);
  ASSERT_TRUE(waitUntil([&] { return titled(vera, "Проверить отчёт") != nullptr; }));

  vera.removeFriend(contact);
  // Tests friendOf() for null and not a status: a removed friend must leave Vera's list
  // altogether.
  ASSERT_TRUE(waitUntil([&] { return vera.pending() == 0 && friendOf() == nullptr; }));
}

TEST_F(SharedServiceTest, TaskFromTheToolServerArrivesAndActionsReachTheSendersWatch) {
  const auto session = signInBoris();
  ASSERT_FALSE(annaSays("send_task", {{"friend", "Борис"}, {"title", "Купить хлеб"}}).isError);
  ASSERT_TRUE(waitUntil([&] { return titled(*session, "Купить хлеб") != nullptr; }));
  ASSERT_TRUE(waitUntil([&] { return !notices_.isEmpty(); }));
  // Compares the entire list: the common task that was already there at sign-in must not have been
  // announced, so exactly one notice is expected.
  EXPECT_EQ(notices_, QStringList{"Анна: «Купить хлеб»: новая — примите"});
  // Keeps the id as a string, since the task object belongs to a sync that the following actions
  // replace.
  const QString id = QString::fromStdString(titled(*session, "Купить хлеб")->id);

  // Runs on Anna's folder, where the fixture saved her account, so the command starts signed in.
  Process watch({MURVEL_CLI_BINARY, "watch"}, {{"MURVEL_DATA_DIR", anna().string()}});
  // Connected once it says so on stderr; then each change is a line naming the task.
  std::optional<std::string> said;
  // Skips other stderr lines until the connection is reported. Acting earlier could let the first
  // change pass before the watch is listening. A timeout or the end of the stream gives an empty
  // optional, which ends the loop and fails the assertion after it.
  do said = watch.readErrLine(std::chrono::seconds(20));
  while (said && said->find("На связи") == std::string::npos);
  ASSERT_TRUE(said) << "watch never connected";
  // Takes one line from the watch per action, so the calls must stay in step with its output. An
  // ASSERT inside a lambda leaves just the lambda; the test itself goes on to the next statement.
  // The last wait checks that Boris's own copy has taken the new status too.
  const auto actAndHear = [&](const char* action, const char* comment, const char* status) {
    session->act(id, action, comment);
    const std::optional<std::string> line = watch.readLine(std::chrono::seconds(20));
    ASSERT_TRUE(line) << action << " must reach Anna's watch";
    EXPECT_NE(line->find("Купить хлеб"), std::string::npos) << *line;
    EXPECT_TRUE(waitUntil([&] { return titled(*session, "Купить хлеб")->status == status; })) << action;
  };
  actAndHear("accept", "", "accepted");
  actAndHear("done", "Купил в булочной", "done");
  // The comment given with "done" must reach the sender as the note on how the task was closed.
  const ToolResult seen = annaSays("shared_task", {{"task", "Купить хлеб"}});
  EXPECT_NE(seen.text.find("сделана — подтвердите"), std::string::npos) << seen;
  EXPECT_NE(seen.text.find("Как закрыта: Купил в булочной"), std::string::npos) << seen;
  EXPECT_EQ(notices_.size(), 1) << "Boris's own actions are not announced to him";

  ASSERT_FALSE(annaSays("shared_action", {{"task", "Купить хлеб"}, {"action", "confirm"}}).isError);
  ASSERT_TRUE(waitUntil([&] { return notices_.size() == 2; }));
  EXPECT_EQ(notices_.back(), "Анна: «Купить хлеб»: закрыта");

  // The service's own refusal comes back as the message.
  QStringList errors;
  QObject::connect(session.get(), &SharedSession::message, [&](const QString& text, bool error) {
    if (error) errors << text;
  });
  // The task is already confirmed, so accepting it again must be refused. The test asks for some
  // text, not a particular wording.
  session->act(id, "accept", "");
  ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
  EXPECT_FALSE(errors.front().isEmpty());
  watch.kill(SIGINT);
}

// Fills the string with the low byte of each draw, giving binary content that would show up any
// text conversion on the way. mt19937 yields the same sequence for the same seed on every
// platform, so a failure can be repeated; the two files use seeds 1 and 2 and therefore differ.
std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

TEST_F(SharedServiceTest, AttachmentTravelsBothWaysByteForByte) {
  const auto session = signInBoris();
  const QString id = QString::fromStdString(pair_.taskId);
  QStringList messages;
  std::vector<desktop::TransferState> transfers;
  QObject::connect(session.get(), &SharedSession::message, [&](const QString& text, bool) { messages << text; });
  QObject::connect(session.get(), &SharedSession::transfer,
                   [&](const desktop::TransferState& state) { transfers.push_back(state); });

  // 700 * 1024 is 716,800 bytes, the figure that the last progress report must reach in its "done"
  // field.
  const std::string fromBoris = randomBytes(700 * 1024, 1);
  writeFile(dir_ / "отчёт.bin", fromBoris);
  session->upload(id, {QString::fromStdString((dir_ / "отчёт.bin").string())});
  ASSERT_TRUE(waitUntil([&] { return !messages.isEmpty(); }));
  EXPECT_EQ(messages.back(), "Файл отчёт.bin приложен к «Общая задача».");
  ASSERT_FALSE(transfers.empty());
  EXPECT_TRUE(transfers.back().upload && transfers.back().finished);
  EXPECT_EQ(transfers.back().done, static_cast<qint64>(fromBoris.size()));

  const ToolResult got = annaSays("download_attachment", {{"task", "Общая задача"}, {"folder", (dir_ / "a").string()}});
  ASSERT_FALSE(got.isError) << got;
  EXPECT_EQ(readFile(dir_ / "a" / "отчёт.bin"), fromBoris);

  // 300 * 1024 + 7 is 307,207 bytes, so the size is not a multiple of 1024 and a lost or padded
  // last piece would be noticed.
  const std::string fromAnna = randomBytes(300 * 1024 + 7, 2);
  writeFile(dir_ / "фото.jpg", fromAnna);
  ASSERT_FALSE(annaSays("attach_file", {{"task", "Общая задача"}, {"path", (dir_ / "фото.jpg").string()}}).isError);
  // Two, because Boris's own upload is already attached. The file has to be in his sync before the
  // loop below can find it by name.
  ASSERT_TRUE(waitUntil([&] { return titled(*session, "Общая задача")->attachments.size() == 2; }));
  session->setDownloadFolder(dir_ / "b");
  for (const RemoteAttachment& a : titled(*session, "Общая задача")->attachments)
    if (a.name == "фото.jpg") session->download(a);
  ASSERT_TRUE(waitUntil([&] { return messages.back().startsWith("Скачано:"); }));
  EXPECT_EQ(messages.back().toStdString(), "Скачано:\n" + (dir_ / "b" / "фото.jpg").string());
  EXPECT_EQ(readFile(dir_ / "b" / "фото.jpg"), fromAnna);
  // The same signal reports both directions; the latest state must now belong to a download.
  EXPECT_FALSE(transfers.back().upload);

  // Over 100 MiB: refused before anything is sent (the file is sparse).
  std::filesystem::resize_file((writeFile(dir_ / "big.iso", ""), dir_ / "big.iso"), MurvelAPI::maxUploadSize + 1);
  session->upload(id, {QString::fromStdString((dir_ / "big.iso").string())});
  ASSERT_TRUE(waitUntil([&] { return messages.back() == "Файл больше 100 МБ"; })) << messages.back().toStdString();
  // The count is still 2, so the refused file left no trace on the task.
  EXPECT_EQ(titled(*session, "Общая задача")->attachments.size(), 2u);
}

TEST_F(SharedServiceTest, DroppedConnectionReconnectsAndCatchesUp) {
  const auto session = signInBoris();
  QList<bool> states;
  QObject::connect(session.get(), &SharedSession::connectionChanged, [&](bool up, const QString&) { states << up; });
  // Read before the server goes away: the session and Anna's saved account hold the address with
  // this port, so the second server has to listen on exactly the same one.
  const std::string port = std::to_string(server_->port());
  // The explicit stop is needed because the assignment below starts the new process before it
  // destroys the old object; without it both would want the same port and folder at once.
  server_->stop(SIGTERM);
  ASSERT_TRUE(waitUntil([&] { return !session->isConnected(); }));

  // Reuses the data folder, so users, tokens and tasks outlive the restart and nobody signs in
  // again.
  server_ = std::make_unique<ServerProcess>(dir_ / "server", true, std::vector<std::string>{"--listen", "127.0.0.1:" + port});
  ASSERT_FALSE(annaSays("send_task", {{"friend", "Борис"}, {"title", "Пока не было связи"}}).isError);
  // Nothing calls the session between the stop and this point: it must reconnect by itself and
  // fetch a task that may have been sent while it was still offline.
  ASSERT_TRUE(waitUntil([&] { return titled(*session, "Пока не было связи") != nullptr; }));
  EXPECT_TRUE(waitUntil([&] { return session->isConnected(); }));
  // The signal must have reported the loss as well, not just isConnected().
  EXPECT_TRUE(states.contains(false));
  EXPECT_EQ(notices_.back(), "Анна: «Пока не было связи»: новая — примите");
}

}  // namespace
}  // namespace murvel::testing
