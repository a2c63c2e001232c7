// inotify through QFileSystemWatcher on the data folder and the task file.
#include "desktop/presentation/FolderWatcher.h"

#include <QFileInfo>

namespace murvel::desktop {

FolderWatcher::FolderWatcher(const std::filesystem::path& directory, QObject* parent)
    : QObject(parent), file_(QString::fromStdString((directory / "tasks.json").string())) {
  watcher_.addPath(QString::fromStdString(directory.string()));
  rewatchFile();
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
    rewatchFile();
    emit changed();
  });
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] {
    rewatchFile();
    emit changed();
  });
}

void FolderWatcher::rewatchFile() {
  // A rename replaces the file the watch was on; the new one needs a watch of its own.
  if (!watcher_.files().contains(file_) && QFileInfo::exists(file_)) watcher_.addPath(file_);
}

}  // namespace murvel::desktop
