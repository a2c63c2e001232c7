// "send_task" and "attach_file": a new task for a friend with its files, a file for a task.
#include "core/deadline/DeadlineParser.h"
#include "core/store/Paths.h"
#include "core/text/Calendar.h"
#include "core/text/Icu.h"
#include "core/text/Unicode.h"
#include "tools/ToolError.h"
#include "tools/shared/Blocking.h"
#include "tools/shared/SharedHandlers.h"
#include "tools/shared/SharedLines.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace murvel {

namespace {

// The letters and digits of `needle`, upper-cased: "k7mq-2xpa" and "K7MQ 2XPA" give "K7MQ2XPA".
std::string friendIdKey(std::string_view needle) {
  ::icu::UnicodeString upper = icu::fromUtf8(needle);
  upper.toUpper(::icu::Locale::getRoot());
  ::icu::UnicodeString kept;
  for (int32_t i = 0; i < upper.length(); i = upper.moveIndex32(i, 1)) {
    const UChar32 c = upper.char32At(i);
    if (u_isalnum(c)) kept.append(c);
  }
  return icu::toUtf8(kept);
}

std::string withoutDashes(std::string id) {
  std::erase(id, '-');
  return id;
}

// The first confirmed friend that `name` names, by display name, login, friend ID, folder, or
// the start of the display name, all tests tried on one friend before the next. A blank name
// names nobody (the start of every display name would otherwise match it).
const RemoteContact* findFriend(const std::vector<RemoteContact>& contacts, std::string_view name) {
  const std::string needle = text::trim(text::lowercase(name));
  if (needle.empty()) return nullptr;
  const std::string idKey = friendIdKey(needle);
  for (const RemoteContact& c : contacts) {
    if (!c.isActive() || !c.user) continue;
    const std::string displayName = text::lowercase(c.user->display_name);
    if (displayName == needle || text::lowercase(c.user->username) == needle ||
        (!idKey.empty() && withoutDashes(c.user->friend_id) == idKey) || text::lowercase(c.folder) == needle ||
        displayName.starts_with(needle)) {
      return &c;
    }
  }
  return nullptr;
}

// A deadline on the wire: an instant in UTC when it names a time of day, else the local date.
struct WireDeadline {
  std::optional<std::string> text;
  bool hasTime = false;
};

WireDeadline wireDeadline(const std::optional<std::string>& argument) {
  if (!argument) return {};
  const std::optional<ParsedDeadline> parsed = DeadlineParser::parse(*argument, currentInstant());
  if (!parsed) return {};
  if (parsed->hasTime) return {formatIso8601(parsed->date), true};
  const calendar::LocalDateTime day = calendar::localTime(parsed->date);
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", day.year, day.month, day.day);
  return {std::string(date), false};
}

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

// A file the owner names: a leading "~" is the home folder; a folder counts as existing.
std::filesystem::path existingFile(std::string_view path) {
  std::filesystem::path location = paths::expandTilde(path);
  std::error_code ec;
  if (!std::filesystem::exists(location, ec)) throw ToolError("Файл не найден: " + location.string());
  return location;
}

}  // namespace

std::string sendTask(MurvelAPI& api, const json::object& arguments) {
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
  for (const std::string& f : fileArguments(arguments)) files.push_back(existingFile(f));

  const RemoteTask created =
      blocking([&] { return api.createTask(buddy->user->friend_id, *title, notes, deadline.text, deadline.hasTime); });
  for (const auto& file : files) blocking([&] { api.upload(created.id, file); });

  std::string text =
      "Задача отправлена " + buddy->user->display_name + ": [" + shortId(created.id) + "] " + created.title;
  if (!files.empty()) text += ", файлов: " + std::to_string(files.size());
  return text;
}

std::string attachFile(MurvelAPI& api, const json::object& arguments) {
  const RemoteTask task = namedSharedTask(api, arguments);
  const std::filesystem::path file = existingFile(json::optString(arguments, "path").value_or(""));
  blocking([&] { api.upload(task.id, file); });
  return "Файл " + file.filename().string() + " приложен к «" + task.title + "».";
}

}  // namespace murvel
