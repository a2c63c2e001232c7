// The window's handle on the remote service: every request goes to the SharedWorker's thread
// through a queued call and comes back as signals on the UI thread; the change events are
// followed on a thread of their own and each one brings a fresh synchronisation. The UI thread
// never touches the network.
#pragma once

#include "desktop/shared/EventFollower.h"
#include "desktop/shared/SharedWorker.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace murvel::desktop {

class SharedSession : public QObject {
  Q_OBJECT

 public:
  /// Told a notification's title and text on the UI thread.
  using Notifier = std::function<void(const QString& title, const QString& body)>;

  /// Works with the sign-in saved in `directory` (the task file's folder); when there is one,
  /// synchronises and follows the events at once. `reconnectDelay` is the first pause after the
  /// event stream broke.
  explicit SharedSession(std::filesystem::path directory, RemoteTimeouts timeouts = {},
                         std::chrono::milliseconds reconnectDelay = std::chrono::seconds(1), QObject* parent = nullptr);
  ~SharedSession() override;
  SharedSession(const SharedSession&) = delete;
  SharedSession& operator=(const SharedSession&) = delete;

  /// The saved sign-in as the worker last reported it; nothing when signed out.
  const std::optional<Account>& account() const { return account_; }
  /// The last synchronisation; empty before the first one and after signing out.
  const SyncPtr& sync() const { return sync_; }
  /// Requests sent and not yet answered.
  int pending() const { return pending_; }
  /// Whether the event stream is open.
  bool isConnected() const { return connected_; }
  /// Notifications of what the other side did (none by default); never for the first
  /// synchronisation after starting or signing in.
  void setNotifier(Notifier notifier) { notifier_ = std::move(notifier); }
  /// Where downloads go: "Murvel" in the Downloads folder unless set.
  void setDownloadFolder(std::filesystem::path folder) { downloadFolder_ = std::move(folder); }

  void refresh();
  void signIn(const QString& server, const QString& login, const QString& password);
  void registerAccount(const QString& server, const QString& invite, const QString& login, const QString& name,
                       const QString& password);
  /// Tells the server and forgets the sign-in on this computer whatever it says.
  void signOut();

  /// "accept", "decline", "done", "confirm", "reopen".
  void act(const QString& taskId, const QString& action, const QString& comment);
  void comment(const QString& taskId, const QString& text);
  /// Reads one task with its history; taskLoaded answers.
  void loadTask(const QString& taskId);
  /// Sends the files one after another (each over 100 MiB is refused by the client).
  void upload(const QString& taskId, const QStringList& paths);
  void download(const RemoteAttachment& attachment);

  void addFriend(const QString& friendId);
  void acceptFriend(qint64 contactId);
  void removeFriend(qint64 contactId);
  void updateFriend(qint64 contactId, std::optional<QString> folder, std::optional<bool> allowTasks);

 signals:
  void accountChanged();
  void synced(const murvel::desktop::SyncPtr& sync);
  /// A request's words: its report, or the service's refusal with `error`.
  void message(const QString& text, bool error);
  void taskLoaded(const murvel::RemoteTask& task);
  void transfer(const murvel::desktop::TransferState& state);
  void connectionChanged(bool connected, const QString& why);
  /// Every request answered.
  void idle();

 private:
  /// Queues `operation`; its request number.
  quint64 send(const SharedWorker::Operation& operation, bool thenSync = true);
  void received(quint64 request, const SharedResult& result);
  void follow();

  QThread thread_;
  SharedWorker* worker_;  // lives on thread_, deleted when it finishes
  RemoteTimeouts timeouts_;
  std::chrono::milliseconds reconnectDelay_;
  std::optional<Account> account_;
  SyncPtr sync_;
  Notifier notifier_;
  std::filesystem::path downloadFolder_;
  std::unique_ptr<EventFollower> follower_;
  quint64 nextRequest_ = 1;
  int pending_ = 0;
  quint64 refreshRequest_ = 0;  // the synchronisation under way, 0 when none
  bool refreshAgain_ = false, connected_ = false;
};

}  // namespace murvel::desktop
