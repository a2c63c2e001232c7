// The service's own thread: the client, the saved sign-in and the synchronisation.
#include "desktop/shared/SharedWorker.h"

#include "core/store/TaskRepository.h"

#include <exception>

namespace murvel::desktop {

// A saved sign-in gives a ready client at once; without one, api_ stays empty and api() refuses.
SharedWorker::SharedWorker(std::filesystem::path directory, RemoteTimeouts timeouts)
    : directory_(std::move(directory)), timeouts_(timeouts) {
  use(Account::load(directory_));
}

// Replaces account and client together, so that api_ is set exactly when account_ is. The progress
// callback belongs to one client and therefore has to be attached anew here.
void SharedWorker::use(std::optional<Account> account) {
  account_ = std::move(account);
  api_.reset();
  if (!account_) return;
  api_ = std::make_unique<MurvelAPI>(*account_, timeouts_);
  api_->onTransferProgress([this](const MurvelAPI::TransferProgress& p) {
    emit transfer(TransferState{QString::fromStdString(p.name), p.upload, p.done, p.total, p.finished});
  });
}

MurvelAPI& SharedWorker::api() {
  // Thrown inside an operation, this ends in run(), which turns its text into the refusal shown.
  if (!api_) throw RemoteError(401, "Вы не вошли.");
  return *api_;
}

std::unique_ptr<MurvelAPI> SharedWorker::anonymous(const std::string& server) const {
  return std::make_unique<MurvelAPI>(server, std::nullopt, timeouts_);
}

void SharedWorker::keep(const Account& account) {
  const TaskRepository store(directory_);
  // Saved before it is used: if saving throws, the worker goes on with the previous sign-in.
  account.save(store.directory());
  use(account);
}

std::optional<RemoteError> SharedWorker::signOut() {
  std::optional<RemoteError> refused;
  if (api_) {
    try {
      api_->logout();
    } catch (const RemoteError& e) {
      // A token the server no longer knows is as good as signed out there.
      if (e.status() != 401) refused = e;
    }
  }
  // Reached after a refusal too: with a 500 from the server the sign-in here is still removed, and
  // the error is returned for the caller to show.
  Account::remove(directory_);
  use(std::nullopt);
  return refused;
}

void SharedWorker::run(quint64 request, const Operation& operation, bool thenSync) {
  SharedResult result;
  try {
    result.message = QString::fromStdString(operation(*this));
  } catch (const std::exception& e) {
    result.ok = false;
    result.message = QString::fromUtf8(e.what());
  }
  // Tested after the operation, so one that signs in is followed by a synchronisation and one that
  // signs out is not.
  if (thenSync && api_) {
    try {
      result.sync = std::make_shared<const SyncResponse>(api_->sync(0));
    } catch (const std::exception& e) {
      // When both fail, the operation's own text stays, since it answers what was asked.
      if (result.ok) result.message = QString::fromUtf8(e.what());
      result.ok = false;
    }
  }
  result.account = account_;
  emit finished(request, result);
}

}  // namespace murvel::desktop
