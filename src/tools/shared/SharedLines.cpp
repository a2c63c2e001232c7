/*
 * Renders tasks, contacts, attachments and history entries as the Russian lines that the tools
 * answer with. Each function works from its arguments alone and adds no closing line break, so
 * callers join the lines themselves. Where a person is missing, the name reads "?". Extra lines of
 * a task are indented by four spaces, which keeps them under their bullet when several tasks are
 * listed.
 */
#include "tools/shared/SharedLines.h"

#include "core/text/Unicode.h"
#include "tools/shared/FileSize.h"

#include <unicode/utf8.h>

namespace murvel {

namespace {

std::string personName(const std::optional<RemoteUser>& user) { return user ? user->display_name : "?"; }

// Every line break of `notes` (a CR LF pair counts as one) becomes "\n" plus four spaces.
std::string indented(std::string_view notes) {
  // The opening break puts the notes below the summary line, even when they are a single line.
  std::string out = "\n    ";
  const auto* s = reinterpret_cast<const uint8_t*>(notes.data());
  const auto length = static_cast<int32_t>(notes.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    // U8_NEXT moves i past one code point and gives a negative c for ill-formed bytes; those go to
    // the else branch and are copied unchanged.
    U8_NEXT(s, i, length, c);
    if (c >= 0 && text::isLineBreak(static_cast<char32_t>(c))) {
      // Steps over the LF of a pair, so "a\r\nb" gives one break and not two.
      if (c == '\r' && i < length && s[i] == '\n') ++i;
      out += "\n    ";
    } else {
      out.append(notes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  return out;
}

const char* permission(bool allowed) { return allowed ? "можно" : "нельзя"; }

}  // namespace

std::string shortId(std::string_view id) { return text::characterPrefix(id, 8); }

std::string sharedLine(const RemoteTask& task) {
  std::string line = "• [" + shortId(task.id) + "] " + task.title + " — ";
  line += (task.isIncoming() ? "от " : "для ") + personName(task.counterpart);
  line += ", " + task.statusTitle();
  // 16 characters cut an ISO time after the minutes: "2026-12-12T15:00:00" shows as
  // "2026-12-12T15:00", while a bare date of 10 stays whole.
  if (task.deadline) line += ", срок " + text::characterPrefix(*task.deadline, 16);
  if (!task.attachments.empty()) line += ", файлов: " + std::to_string(task.attachments.size());
  if (!task.notes.empty()) line += indented(task.notes);
  // The status is tested as well as the comment, so a closing comment still held by a task in
  // another status is not shown.
  if (task.close_comment && (task.status == "done" || task.status == "confirmed"))
    line += "\n    Как закрыта: " + *task.close_comment;
  if (task.decline_reason && task.status == "declined") line += "\n    Причина отказа: " + *task.decline_reason;
  return line;
}

std::string describeUser(const RemoteUser& user) {
  return user.display_name + " (логин " + user.username + ", ID " + user.friend_id + ")";
}

std::string contactLine(const RemoteContact& contact) { return contactLine(contact, appAcceptHint); }

std::string actionLine(const RemoteTask& updated) {
  return "Готово: [" + shortId(updated.id) + "] " + updated.title + " — " + updated.statusTitle();
}

std::string commentLine(const RemoteTask& task) { return "Комментарий добавлен в «" + task.title + "»."; }

std::string attachedLine(const std::string& fileName, const RemoteTask& task) {
  return "Файл " + fileName + " приложен к «" + task.title + "».";
}

std::string attachmentLine(const RemoteAttachment& attachment) {
  return "• " + attachment.name + " (" + fileSizeText(attachment.size) + ", id " + attachment.id + ")";
}

std::string contactLine(const RemoteContact& c, std::string_view acceptHint) {
  const std::string name = c.user ? c.user->display_name : "?";
  const std::string id = c.user ? c.user->friend_id : "";
  // Tested before isActive, so a request to the owner reads as a request whatever the contact's
  // other fields say.
  if (c.incoming_request) return "• Запрос в друзья от " + name + " (ID " + id + ") — " + std::string(acceptHint);
  std::string line = "• " + name + " (логин " + (c.user ? c.user->username : "") + ", ID " + id + "): ";
  if (!c.isActive()) return line + "ждём подтверждения";
  return line + "папка «" + c.folder + "», ставить ему задачи: " + permission(c.i_can_assign) +
         ", он мне: " + permission(c.they_can_assign);
}

std::string historyLine(const RemoteHistoryItem& item) {
  std::string line =
      "• " + text::characterPrefix(item.created_at, 16) + " " + personName(item.actor) + ": " + item.kind;
  if (item.text) line += " — " + *item.text;
  return line;
}

}  // namespace murvel
