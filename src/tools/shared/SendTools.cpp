// "send_task" and "attach_file": a new task for a friend with its files, a file for a task.
#include "core/store/Paths.h"
#include "core/text/JsonLenient.h"
#include "tools/ToolError.h"
#include "tools/shared/Blocking.h"
#include "tools/shared/FriendLookup.h"
#include "tools/shared/SharedHandlers.h"
#include "tools/shared/SharedLines.h"
#include "tools/shared/WireDeadline.h"

#include <filesystem>
#include <system_error>

namespace murvel {

namespace {

// The "files" argument when it is an array of texts only; otherwise no files.
std::vector<std::string> fileArguments(const json::object& arguments) {
  std::vector<std::string> files;
  const json::array* list = json::optArray(arguments, "files");
  if (list == nullptr) return files;
  for (const json::value& v : *list) {
    if (!v.is_string()) return {};
    files.emplace_back(v.get_string());
  }
  return files;
}

// A file the owner names (a leading "~" is the home folder) that can be uploaded: a regular file,
// or a link to one. A folder, a device or a pipe is refused here, before a task is created for
// it: its upload would fail afterwards, or wait for a writer that never comes.
std::filesystem::path uploadableFile(std::string_view path) {
  std::filesystem::path location = paths::expandTilde(path);
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(location, ec);
  if (!std::filesystem::exists(status)) throw ToolError("Файл не найден: " + location.string());
  if (std::filesystem::is_directory(status)) throw ToolError("Это папка, а не файл: " + location.string());
  if (!std::filesystem::is_regular_file(status)) throw ToolError("Это не обычный файл: " + location.string());
  return location;
}

}  // namespace

ToolReply sendTask(MurvelAPI& api, const json::object& arguments) {
  const std::optional<std::string> friendName = json::optString(arguments, "friend");
  const std::optional<std::string> title = json::optString(arguments, "title");
  if (!friendName || !title) throw ToolError("Нужны поля friend и title.");

  const SyncResponse sync = loadSync(api);
  const RemoteContact* buddy = findFriend(sync.contacts, *friendName);
  if (buddy == nullptr)
    throw ToolError("Друг «" + *friendName + "» не найден среди подтверждённых друзей. Список: инструмент friends.");

  const WireDeadline deadline = wireDeadline(json::optString(arguments, "deadline"));
  const std::string notes = json::optString(arguments, "notes").value_or("");
  // Every file is checked before anything is created.
  std::vector<std::filesystem::path> files;
  for (const std::string& f : fileArguments(arguments)) files.push_back(uploadableFile(f));

  const RemoteTask created =
      blocking([&] { return api.createTask(buddy->user->friend_id, *title, notes, deadline.text, deadline.hasTime); });
  for (const auto& file : files) blocking([&] { api.upload(created.id, file); });

  std::string text =
      "Задача отправлена " + buddy->user->display_name + ": [" + shortId(created.id) + "] " + created.title;
  if (!files.empty()) text += ", файлов: " + std::to_string(files.size());
  return text;
}

ToolReply attachFile(MurvelAPI& api, const json::object& arguments) {
  const RemoteTask task = namedSharedTask(api, arguments);
  const std::filesystem::path file = uploadableFile(json::optString(arguments, "path").value_or(""));
  blocking([&] { api.upload(task.id, file); });
  return attachedLine(file.filename().string(), task);
}

}  // namespace murvel
