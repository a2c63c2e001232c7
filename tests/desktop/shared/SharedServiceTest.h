// The shared side's tests against a real murvel_server on a temporary folder, with two people:
// Anna works through murvel_mcp and murvel watch, Boris through the window's session.
#pragma once

#include "core/remote/MurvelAPI.h"
#include "desktop/DesktopTesting.h"
#include "desktop/shared/SharedSession.h"
#include "server/e2e/ServiceHarness.h"
#include "support/TempDir.h"
#include "support/ToolSession.h"

#include <gtest/gtest.h>

namespace murvel::testing {

using desktop::SharedSession;

constexpr std::chrono::milliseconds reconnectDelay{200};

class SharedServiceTest : public ::testing::Test {
 protected:
  SharedServiceTest()
      : server_(std::make_unique<ServerProcess>(dir_ / "server", true)),
        pair_(makeSharedPair(overHttp(*server_), makeInviteCode(dir_ / "server"))) {
    // Anna's sign-in, saved where her murvel_mcp and murvel watch look for it.
    std::filesystem::create_directories(anna());
    const SyncResponse mine = MurvelAPI(server_->url(), pair_.annaToken).sync(0);
    Account{server_->url(), pair_.annaToken, *mine.me}.save(anna());
  }

  std::filesystem::path anna() const { return dir_ / "anna"; }
  std::filesystem::path boris() const { return dir_ / "boris"; }

  // Boris signs in through the session, as the sign-in dialog does, and sees the first task.
  std::unique_ptr<SharedSession> signInBoris() {
    auto session = std::make_unique<SharedSession>(boris(), RemoteTimeouts{}, reconnectDelay);
    session->setNotifier([this](const QString& title, const QString& body) { notices_ << title + ": " + body; });
    session->signIn(QString::fromStdString(server_->url()), "boris", "boris-password-1");
    EXPECT_TRUE(waitUntil([&] { return session->sync() && session->isConnected(); }));
    return session;
  }

  static const RemoteTask* titled(const SharedSession& session, const std::string& title) {
    if (!session.sync()) return nullptr;
    for (const RemoteTask& task : session.sync()->tasks)
      if (task.title == title) return &task;
    return nullptr;
  }

  ToolResult annaSays(const std::string& tool, const boost::json::object& arguments) {
    if (!mcp_) mcp_ = std::make_unique<ToolSession>(anna(), false);
    return mcp_->call(tool, arguments);
  }

  TempDir dir_;
  std::unique_ptr<ServerProcess> server_;
  SharedPair pair_;
  std::unique_ptr<ToolSession> mcp_;
  QStringList notices_;
};

}  // namespace murvel::testing
