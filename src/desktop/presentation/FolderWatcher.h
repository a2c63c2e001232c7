// Tells the store when another program changed the task file, without polling: the data folder
// is watched (writers replace the file by a rename into it) and so is the file itself (for a
// program that writes it in place).
#pragma once

#include <QFileSystemWatcher>
#include <QObject>

#include <filesystem>

namespace murvel::desktop {

class FolderWatcher : public QObject {
  Q_OBJECT

 public:
  /// Watches `directory` and its "tasks.json".
  explicit FolderWatcher(const std::filesystem::path& directory, QObject* parent = nullptr);

 signals:
  /// Something in the folder or the file changed; read it again.
  void changed();

 private:
  void rewatchFile();

  QString file_;
  QFileSystemWatcher watcher_;
};

}  // namespace murvel::desktop
