// The shared side's window over a real murvel_server: the inbox, a task's timeline with the
// actions that fit it, and the sign-in dialog with the service's refusal. With
// MURVEL_SCREENSHOT_DIR set (the Xvfb run), each is also saved there as a PNG.
#include "desktop/shared/SharedServiceTest.h"
#include "desktop/widgets/SharedTaskView.h"
#include "desktop/widgets/SharedWindow.h"
#include "desktop/widgets/SignInDialog.h"

#include <QDir>
#include <QPushButton>

namespace murvel::testing {
namespace {

// Puts real widgets on top of a live session and checks the texts and buttons a user would see.
// The data is prepared first, through Anna's tools and Boris's session, and the window is opened
// over it; the sign-in dialog then uses the same session. saveShot() photographs three of the
// stages and does nothing unless its environment variable is set, so the checks do not depend on
// it.
void saveShot(QWidget& widget, const QString& name) {
  const QString dir = qEnvironmentVariable("MURVEL_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  QTest::qWait(100);  // let the frame settle
  // A failed ASSERT returns from this helper and marks the test as failed, but the calling test
  // carries on.
  ASSERT_TRUE(widget.grab().save(dir + "/" + name + ".png"));
}

// The steps build on one another: who acts first decides the order of the timeline checked further
// down.
TEST_F(SharedServiceTest, WindowShowsInboxTimelineAndSignIn) {
  ASSERT_FALSE(annaSays("send_task", {{"friend", "Борис"}, {"title", "Купить хлеб"}, {"notes", "Бородинский, половинку"},
                                      {"deadline", "2026-12-24 18:00"}})
                   .isError);
  ASSERT_FALSE(annaSays("send_task", {{"friend", "Борис"}, {"title", "Забрать посылку"}}).isError);
  writeFile(dir_ / "список.txt", "молоко\nхлеб\n");
  ASSERT_FALSE(annaSays("attach_file", {{"task", "Купить хлеб"}, {"path", (dir_ / "список.txt").string()}}).isError);
  const auto session = signInBoris();
  ASSERT_NE(titled(*session, "Купить хлеб"), nullptr);
  const QString id = QString::fromStdString(titled(*session, "Купить хлеб")->id);
  session->act(id, "accept", "");
  session->comment(id, "Зайду вечером");
  // Waits for the acceptance and the comment to be finished before Anna answers. If her comment
  // could overtake his, the last timeline entry would not be hers.
  ASSERT_TRUE(waitUntil([&] { return session->pending() == 0 && titled(*session, "Купить хлеб")->status == "accepted"; }));
  ASSERT_FALSE(annaSays("shared_comment", {{"task", "Купить хлеб"}, {"text", "Спасибо!"}}).isError);

  desktop::SharedWindow window(*session);
  window.resize(1000, 560);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Three rows: the pair's common task from the fixture and the two sent above.
  ASSERT_TRUE(waitUntil([&] { return window.inbox().rowCount() == 3; }));
  // The accepted task still counts, since Boris has yet to finish it; with two pending ones that
  // makes 3.
  EXPECT_EQ(window.tabs()->tabText(0), "Мне (3)") << "all three wait for Boris";
  EXPECT_TRUE(window.accountLabel()->text().startsWith("Борис (логин boris, ID "));
  EXPECT_EQ(window.connectionLabel()->text(), "● на связи");
  saveShot(window, "shared-inbox");

  // Goes from id to row through the model, because the sorting makes a fixed row number
  // unreliable. The selection is what fills the task view.
  window.inboxView()->setCurrentIndex(window.inbox().index(window.inbox().rowOf(id)));
  desktop::SharedTaskView& task = *window.inboxTask();
  // History: created, accepted, Boris's comment, Anna's comment (and the file), oldest first.
  ASSERT_TRUE(waitUntil([&] { return task.timeline()->count() >= 4; }));
  const QString last = task.timeline()->item(task.timeline()->count() - 1)->text();
  EXPECT_TRUE(last.contains("Анна: ") && last.contains("Спасибо!")) << last.toStdString();
  EXPECT_EQ(task.attachments()->count(), 1);
  EXPECT_TRUE(task.attachments()->item(0)->text().startsWith("список.txt ("));
  // isHidden() looks at the button's own flag, so the answer does not depend on whether its parent
  // is on screen. Of the five actions "done" alone fits an accepted task on the receiver's side.
  for (const char* action : {"accept", "decline", "confirm", "reopen"})
    EXPECT_TRUE(task.actionButton(action)->isHidden()) << action;
  EXPECT_FALSE(task.actionButton("done")->isHidden()) << "an accepted task can be finished";
  saveShot(window, "shared-timeline");

  desktop::SignInDialog dialog(*session);
  dialog.setRegistering(true);
  dialog.serverEdit()->setText(QString::fromStdString(server_->url()));
  // The remaining fields are filled in properly, so the refusal should be due to the invitation
  // code.
  dialog.inviteEdit()->setText("NO-SUCH-CODE");
  dialog.loginEdit()->setText("vera");
  dialog.nameEdit()->setText("Вера");
  dialog.passwordEdit()->setText("vera-password-1");
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // Submits with the Return key from the last field, so the keyboard path is covered and no button
  // is needed.
  QTest::keyClick(dialog.passwordEdit(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return dialog.errorLabel()->isVisible(); }));
  EXPECT_FALSE(dialog.errorLabel()->text().isEmpty());
  // "Нет связи" opens the message for a failed connection; ruling it out shows that the request
  // did reach the server.
  EXPECT_FALSE(dialog.errorLabel()->text().startsWith("Нет связи")) << "the service's own refusal";
  EXPECT_TRUE(dialog.isVisible()) << "a refusal keeps the dialog open";
  saveShot(dialog, "shared-signin");
}

}  // namespace
}  // namespace murvel::testing
