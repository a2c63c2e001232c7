// Requests to the service's thread, each one of the client's operations.
#include "desktop/shared/SharedSession.h"

#include "core/store/Paths.h"
#include "desktop/shared/ChangeNotices.h"
#include "tools/shared/SharedLines.h"

#include <utility>

namespace murvel::desktop {

namespace {

std::string utf8(const QString& text) { return text.toStdString(); }

// Keeps "not given" apart from "given but empty": nullopt stays nullopt, an empty string stays a
// value.
std::optional<std::string> utf8(const std::optional<QString>& text) {
  return text ? std::optional(utf8(*text)) : std::nullopt;
}

// The task of this id in the last synchronisation, for the answers that name it.
const RemoteTask* findTask(const SyncPtr& sync, const std::string& id) {
  if (!sync) return nullptr;
  for (const RemoteTask& task : sync->tasks) {
    if (task.id == id) return &task;
  }
  return nullptr;
}

}  // namespace

// The worker is created without a parent because Qt refuses to move an object with a parent to
// another thread. The saved account is loaded here as well, so account() answers before the worker
// has reported anything.
SharedSession::SharedSession(std::filesystem::path directory, RemoteTimeouts timeouts,
                             std::chrono::milliseconds reconnectDelay, QObject* parent)
    : QObject(parent),
      worker_(new SharedWorker(directory, timeouts)),
      timeouts_(timeouts),
      reconnectDelay_(reconnectDelay),
      account_(Account::load(directory)),
      downloadFolder_(paths::downloadsDirectory() / "Murvel") {
  // Queued connections copy their arguments into an event, which needs these types registered
  // before the first signal crosses threads.
  qRegisterMetaType<SyncPtr>();
  qRegisterMetaType<SharedResult>();
  qRegisterMetaType<TransferState>();
  worker_->moveToThread(&thread_);
  // The thread carries out deferred deletions as it finishes, so the worker is destroyed there and
  // needs no delete in the destructor.
  connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
  connect(worker_, &SharedWorker::finished, this, &SharedSession::received, Qt::QueuedConnection);
  connect(worker_, &SharedWorker::transfer, this, &SharedSession::transfer, Qt::QueuedConnection);
  thread_.setObjectName(QStringLiteral("murvel-shared"));
  thread_.start();
  if (account_) {
    follow();
    refresh();
  }
}

// The follower goes first: its callbacks post to this object, and its destructor joins its thread.
// Then the worker's thread is told to quit and waited for, since operations such as loadTask()
// capture `this`.
SharedSession::~SharedSession() {
  follower_.reset();
  thread_.quit();
  thread_.wait();
}

// Runs on the UI thread, so the counters need no lock. The operation is copied into the queued
// call and must carry its data by value; the worker's event loop takes the calls in the order they
// were sent.
quint64 SharedSession::send(const SharedWorker::Operation& operation, bool thenSync) {
  ++pending_;
  const quint64 request = nextRequest_++;
  QMetaObject::invokeMethod(
      worker_, [worker = worker_, request, operation, thenSync] { worker->run(request, operation, thenSync); },
      Qt::QueuedConnection);
  return request;
}

void SharedSession::refresh() {
  // A burst of events costs one synchronisation, and one more after it for what came meanwhile.
  if (refreshRequest_ != 0) {
    // However many calls arrive during a synchronisation, they leave one flag. Five events in that
    // time cost two synchronisations in all: the running one and one more.
    refreshAgain_ = true;
    return;
  }
  // The operation itself does nothing; the synchronisation comes from thenSync, which is true by
  // default.
  refreshRequest_ = send([](SharedWorker&) { return std::string(); });
}

// Answers arrive here on the UI thread, one for each send(). The account is settled before the
// synchronisation is stored, so a new account's data is never compared with the previous one's.
void SharedSession::received(quint64 request, const SharedResult& result) {
  --pending_;
  // Once has_value() agrees, an empty account_ means both are empty; otherwise server and user id
  // decide.
  const bool sameAccount = result.account.has_value() == account_.has_value() &&
                           (!account_ || (account_->server == result.account->server &&
                                          account_->user.id == result.account->user.id));
  if (!sameAccount) {
    account_ = result.account;
    // Dropping the old state also keeps the first synchronisation of a new account from raising
    // notices.
    sync_.reset();
    follow();
    emit accountChanged();
    // Signed out, no further synchronisation will clear the views, so the empty one is sent to
    // them.
    if (!account_) emit synced(sync_);
  }
  if (result.sync) {
    // The comparison has to come before sync_ is replaced, as it needs both the old and the new
    // state.
    if (sync_ && notifier_) {
      for (const ChangeNotice& notice : changeNotices(*sync_, *result.sync))
        notifier_(QString::fromStdString(notice.title), QString::fromStdString(notice.body));
    }
    sync_ = result.sync;
    emit synced(sync_);
  }
  // Request numbers start at 1, so 0 can stand for "none" and matches no answer.
  if (request == refreshRequest_) {
    refreshRequest_ = 0;
    // The flag is cleared before refresh() is called. The new request raises pending_ at once, so
    // idle() below is held back until it is answered too.
    if (std::exchange(refreshAgain_, false)) refresh();
  }
  if (!result.message.isEmpty()) emit message(result.message, !result.ok);
  if (pending_ == 0) emit idle();
}

void SharedSession::follow() {
  // Resetting first stops and joins the old stream's thread before another is started.
  follower_.reset();
  connected_ = false;
  if (!account_) return;
  // Both handlers run on the follower's thread; they post to the UI thread, where connected_ and
  // the refresh state are read and written.
  follower_ = std::make_unique<EventFollower>(
      *account_, timeouts_,
      [this](std::int64_t) { QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection); },
      [this](bool connected, const std::string& why) {
        QMetaObject::invokeMethod(
            this,
            [this, connected, text = QString::fromStdString(why)] {
              connected_ = connected;
              emit connectionChanged(connected, text);
            },
            Qt::QueuedConnection);
      },
      reconnectDelay_);
}

void SharedSession::signIn(const QString& server, const QString& login, const QString& password) {
  send([server = utf8(server), login = utf8(login), password = utf8(password)](SharedWorker& w) {
    w.keep(w.anonymous(server)->login(login, password, Account::deviceName()));
    return std::string();
  });
}

void SharedSession::registerAccount(const QString& server, const QString& invite, const QString& login,
                                    const QString& name, const QString& password) {
  send([server = utf8(server), invite = utf8(invite), login = utf8(login), name = utf8(name),
        password = utf8(password)](SharedWorker& w) {
    w.keep(w.anonymous(server)->registerAccount(invite, login, name, password, Account::deviceName()));
    return std::string();
  });
}

void SharedSession::signOut() {
  send(
      [](SharedWorker& w) {
        // The refusal is returned as a value; throwing it sends it the way of any other
        // operation's error.
        if (const std::optional<RemoteError> refused = w.signOut()) throw *refused;
        return std::string();
      },
      false);
}

void SharedSession::act(const QString& taskId, const QString& action, const QString& comment) {
  send([id = utf8(taskId), action = utf8(action), comment = utf8(comment)](SharedWorker& w) {
    return actionLine(w.api().action(id, action, comment));
  });
}

void SharedSession::comment(const QString& taskId, const QString& text) {
  // sync_ belongs to the UI thread, so the title is looked up here and travels in a copy. A task
  // missing from the last synchronisation is named by its id.
  const RemoteTask* task = findTask(sync_, utf8(taskId));
  RemoteTask named;
  named.title = task ? task->title : utf8(taskId);
  send([id = utf8(taskId), text = utf8(text), named](SharedWorker& w) {
    w.api().comment(id, text);
    return commentLine(named);
  });
}

void SharedSession::loadTask(const QString& taskId) {
  send(
      [this, id = utf8(taskId)](SharedWorker& w) {
        const RemoteTask task = w.api().task(id);
        // The emit is posted back so that taskLoaded fires on the UI thread, not on the worker's.
        QMetaObject::invokeMethod(this, [this, task] { emit taskLoaded(task); }, Qt::QueuedConnection);
        return std::string();
      },
      false);
}

void SharedSession::upload(const QString& taskId, const QStringList& paths) {
  const RemoteTask* task = findTask(sync_, utf8(taskId));
  RemoteTask named;
  named.title = task ? task->title : utf8(taskId);
  std::vector<std::filesystem::path> files;
  for (const QString& path : paths) files.emplace_back(path.toStdString());
  send([id = utf8(taskId), files, named](SharedWorker& w) {
    std::string text;
    for (const std::filesystem::path& file : files) {
      w.api().upload(id, file);
      if (!text.empty()) text.push_back('\n');
      text.append(attachedLine(file.filename().string(), named));
    }
    return text;
  });
}

void SharedSession::download(const RemoteAttachment& attachment) {
  send(
      [attachment, folder = downloadFolder_](SharedWorker& w) {
        // Appended: GCC 12 takes "literal" + std::string for an overlapping copy (-Wrestrict).
        return std::string("Скачано:\n").append(w.api().download(attachment, folder).string());
      },
      false);
}

void SharedSession::addFriend(const QString& friendId) {
  send([id = utf8(friendId)](SharedWorker& w) {
    w.api().addFriend(id);
    return std::string();
  });
}

void SharedSession::acceptFriend(qint64 contactId) {
  send([contactId](SharedWorker& w) {
    w.api().acceptFriend(contactId);
    return std::string();
  });
}

void SharedSession::removeFriend(qint64 contactId) {
  send([contactId](SharedWorker& w) {
    w.api().removeFriend(contactId);
    return std::string();
  });
}

// Arguments left as nullopt are passed on as nullopt, so a caller can name just the folder or just
// the permission.
void SharedSession::updateFriend(qint64 contactId, std::optional<QString> folder, std::optional<bool> allowTasks) {
  send([contactId, folder = utf8(folder), allowTasks](SharedWorker& w) {
    w.api().updateFriend(contactId, folder, allowTasks);
    return std::string();
  });
}

}  // namespace murvel::desktop
