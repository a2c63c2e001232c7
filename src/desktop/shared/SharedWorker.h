// The service's own thread: every call to the remote service (they block) runs here, never on
// the UI thread, and each one that changes something ends with a fresh synchronisation.
#pragma once

#include "core/remote/MurvelAPI.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace murvel::desktop {

/// One synchronisation as the server gave it; shared, never changed after it is made.
using SyncPtr = std::shared_ptr<const SyncResponse>;

/// What one request gave: the text to show (the service's own words on a refusal), the sign-in
/// as it is afterwards and, when the request synchronised, the state of the service.
struct SharedResult {
  bool ok = true;
  QString message;
  std::optional<Account> account;
  SyncPtr sync;  ///< empty when the request did not synchronise
};

/// How far a transfer has come, as the progress bar shows it.
struct TransferState {
  QString name;
  bool upload = false;
  qint64 done = 0;
  qint64 total = 0;
  bool finished = false;
};

class SharedWorker : public QObject {
  Q_OBJECT

 public:
  /// What a request does with the worker; its text is the message to show.
  using Operation = std::function<std::string(SharedWorker&)>;

  /// Works beside the task file of `directory`, where the sign-in is saved; starts with the
  /// sign-in saved there, if any.
  SharedWorker(std::filesystem::path directory, RemoteTimeouts timeouts);

  /// Runs `operation` and, when `thenSync` and someone is signed in, synchronises; emits
  /// finished(request, ...). A RemoteError or any other exception becomes a refusal whose message
  /// is its text. Call on the worker thread.
  void run(quint64 request, const Operation& operation, bool thenSync);

  // For operations.
  /// The client of the signed-in account; RemoteError when nobody is signed in.
  MurvelAPI& api();
  /// A client of `server` without a token, for signing in or registering.
  std::unique_ptr<MurvelAPI> anonymous(const std::string& server) const;
  /// Saves `account` beside the task file (the folder is made when missing), as the command
  /// line's sign-in does, and works with it from now on.
  void keep(const Account& account);
  /// Tells the server (a refusal is returned, not thrown) and forgets the sign-in on this computer.
  std::optional<RemoteError> signOut();
  const std::filesystem::path& directory() const { return directory_; }

 signals:
  void finished(quint64 request, murvel::desktop::SharedResult result);
  void transfer(murvel::desktop::TransferState state);

 private:
  void use(std::optional<Account> account);

  std::filesystem::path directory_;
  RemoteTimeouts timeouts_;
  std::optional<Account> account_;
  std::unique_ptr<MurvelAPI> api_;
};

}  // namespace murvel::desktop

Q_DECLARE_METATYPE(murvel::desktop::SharedResult)
Q_DECLARE_METATYPE(murvel::desktop::TransferState)
