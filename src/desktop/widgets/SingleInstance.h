// One companion per user: the first start listens on a local socket in the user's runtime folder;
// a second start finds it, asks it to come to the front and ends.
#pragma once

#include "core/store/Files.h"

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <memory>

namespace murvel::desktop {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  /// `path` is the socket's path; the default is "murvel-desktop.socket" in the user's runtime
  /// folder ($XDG_RUNTIME_DIR, or the one Qt makes in its place).
  explicit SingleInstance(QString path = defaultPath(), QObject* parent = nullptr);
  /// Stops listening and removes the socket it made.
  ~SingleInstance() override;

  /// True when another instance of this user answered (it has been asked to raise itself); false
  /// when this one is now the instance that listens.
  bool raiseRunning();

  static QString defaultPath();

 signals:
  /// A later start of the same user asked this instance to show its window.
  void raiseRequested();

 private:
  void acceptAll();

  QString path_;
  UniqueFd listening_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace murvel::desktop
