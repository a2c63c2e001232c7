// The text layout of shared tasks: the summary line of a task (with its indented extra lines),
// and the lines of one attachment and one history entry. Lengths count user-perceived characters.
#pragma once

#include "core/remote/RemoteRecords.h"

#include <string>
#include <string_view>

namespace murvel {

/// The short form of an id that lines show: its first 8 characters.
std::string shortId(std::string_view id);

/// "• [k7mq2xpa] Купить хлеб — от Анна, новая — примите, срок 2026-12-12T15:00, файлов: 2",
/// then the notes indented by four spaces, then "Как закрыта: …" for a done or confirmed task
/// or "Причина отказа: …" for a declined one, each on its own indented line.
std::string sharedLine(const RemoteTask& task);

/// "Анна (логин anna, ID K7MQ-2XPA)".
std::string describeUser(const RemoteUser& user);

/// Where the assistant's friends tool and the desktop window say a request is accepted.
inline constexpr std::string_view appAcceptHint = "подтвердить можно в приложении";

/// contactLine(contact, appAcceptHint): "• Запрос в друзья от Анна (ID K7MQ-2XPA) — подтвердить
/// можно в приложении" for a request to the owner.
std::string contactLine(const RemoteContact& contact);

/// The answer to an action: "Готово: [k7mq2xpa] Купить хлеб — в работе".
std::string actionLine(const RemoteTask& updated);
/// The answer to a comment: "Комментарий добавлен в «Купить хлеб».".
std::string commentLine(const RemoteTask& task);
/// The answer to an upload: "Файл report.pdf приложен к «Купить хлеб».".
std::string attachedLine(const std::string& fileName, const RemoteTask& task);

/// "• report.pdf (12 KB, id a1b2)".
std::string attachmentLine(const RemoteAttachment& attachment);

/// "• Маша (логин masha, ID K7MQ-2XPA): папка «Друзья», ставить ему задачи: можно, он мне: нельзя",
/// "• Коля (логин kolya, ID KOLY-0004): ждём подтверждения" for a request of the owner's, or
/// "• Запрос в друзья от Петя (ID PETY-0003) — " + `acceptHint` for one to the owner.
std::string contactLine(const RemoteContact& contact, std::string_view acceptHint);

/// "• 2025-03-01T09:30 Анна: comment — text"; the kind as the server names it.
std::string historyLine(const RemoteHistoryItem& item);

}  // namespace murvel
