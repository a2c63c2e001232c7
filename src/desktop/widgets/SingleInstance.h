// One companion per user: the first start listens on a local socket named for the user; a
// second start finds it, asks it to come to the front and ends.
#pragma once

#include <QLocalServer>
#include <QObject>

namespace murvel::desktop {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  /// `name` is the socket's name; the default is "murvel-desktop-<uid>".
  explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);

  /// True when another instance answered (it has been asked to raise itself); false when this
  /// one is now the instance that listens.
  bool raiseRunning();

  static QString defaultName();

 signals:
  /// A later start asked this instance to show its window.
  void raiseRequested();

 private:
  QString name_;
  QLocalServer server_;
};

}  // namespace murvel::desktop
