/*
 * Holds the help as fixed texts and hands out views of them, so nothing is built or copied when
 * help is asked for. The text for the whole program stands alone, while those of single commands
 * are found by name through one table. Options, defaults and exit statuses are repeated here by
 * hand, so a change in a command has to be made in its text too.
 */
#include "cli/HelpTexts.h"

#include <array>
#include <utility>

namespace murvel::cli {

namespace {

// Raw strings print exactly as laid out here: the text begins right after the opening parenthesis,
// so there is no blank first line, and it ends with its own line break. A closing parenthesis
// directly followed by a double quote would end the literal early. The exit statuses at the bottom
// repeat exitOk, exitFailed and exitUsage.
constexpr std::string_view program = R"(murvel — спутник Murvel в командной строке: вход на сервер, друзья, приглашения,
изменения в реальном времени и все инструменты ассистента.

Вход:
  murvel login [--server URL] [--password-stdin] [ЛОГИН]    войти
  murvel register --invite КОД [--server URL] [--name ИМЯ] [--password-stdin] [ЛОГИН]
                                                             завести учётную запись по приглашению
  murvel logout                                              выйти
  murvel whoami                                              кто вошёл и на какой сервер

Друзья и приглашения:
  murvel friends                                  мой ID и список друзей
  murvel friends add ID-ДРУГА                     попросить о дружбе
  murvel friends accept КОНТАКТ                   принять запрос в друзья
  murvel friends remove КОНТАКТ                   убрать из друзей
  murvel friends set КОНТАКТ [--folder ИМЯ] [--allow-tasks yes|no]
                                                  папка для задач друга и можно ли ему ставить мне задачи
  murvel invite [--days N]                        код приглашения для нового человека

Общие задачи:
  murvel shared edit ЗАДАЧА [--title T] [--notes N] [--deadline D]   изменить
  murvel shared delete ЗАДАЧА                                        удалить
  murvel watch                                    показывать изменения по мере их появления (Ctrl-C — выход)

Инструменты (то же, что получает ассистент):
  murvel tools                                    список инструментов
  murvel ИНСТРУМЕНТ [--аргумент значение ...]     вызвать, например:
      murvel add_task --title "Купить хлеб" --list work --deadline "завтра 15:00"
  murvel ИНСТРУМЕНТ --help                        аргументы инструмента

Справка по команде: murvel КОМАНДА --help. Версия: murvel --version.
Сервер: --server, иначе переменная MURVEL_SERVER, иначе встроенный. Данные: MURVEL_DATA_DIR.
Коды выхода: 0 — готово, 1 — ошибка или отказ, 2 — неверная командная строка.
)";

// Being raw, the text shows the backslash and "n" of the printf example as two characters, ready
// to be pasted into a shell, and its double quotes need no escaping.
constexpr std::string_view login = R"(murvel login [--server URL] [--password-stdin] [ЛОГИН]

Входит на сервер Murvel и сохраняет вход (только токен, не пароль) в account.json в каталоге
данных; после этого общие инструменты ассистента работают. Чего нет в командной строке, то
спрашивается на терминале; пароль при вводе не виден.

  --server URL       адрес сервера (иначе MURVEL_SERVER, иначе встроенный)
  --password-stdin   взять пароль из первой строки стандартного ввода (для скриптов)

Имя устройства для сервера — имя этого компьютера.
  printf '%s\n' "$PASS" | murvel login --password-stdin anna
)";

// Not called `register` like its command, because that word is reserved in C++; the table below
// joins the two.
constexpr std::string_view registerText =
    R"(murvel register --invite КОД [--server URL] [--name ИМЯ] [--password-stdin] [ЛОГИН]

Заводит учётную запись по коду приглашения и сразу входит. Логин, имя (как его увидят друзья) и
пароль, если их нет в командной строке, спрашиваются на терминале; пароль — дважды и невидимо.

  --invite КОД       код приглашения (его даёт murvel invite у того, кто приглашает)
  --server URL       адрес сервера (иначе MURVEL_SERVER, иначе встроенный)
  --name ИМЯ         имя для друзей
  --password-stdin   взять пароль из первой строки стандартного ввода
)";

constexpr std::string_view logout = R"(murvel logout

Сообщает серверу о выходе и удаляет сохранённый вход. Если сервер недоступен, вход на этом
компьютере всё равно удаляется (и об этом говорится), а код выхода — 1.
)";

constexpr std::string_view whoami = R"(murvel whoami

Кто вошёл: имя, логин, ID для друзей и сервер. Без входа — код выхода 1.
)";

// The two options are those of `friendsOptions`, and friendsCommand takes them with "set" alone.
// The three forms of a contact are also listed in its error for a missing word.
constexpr std::string_view friends = R"(murvel friends
murvel friends add ID-ДРУГА
murvel friends accept КОНТАКТ
murvel friends remove КОНТАКТ
murvel friends set КОНТАКТ [--folder ИМЯ] [--allow-tasks yes|no]

Без подкоманды — мой ID и друзья (тот же текст, что у инструмента friends).
  add      попросить о дружбе по ID друга («K7MQ-2XPA»)
  accept   принять входящий запрос в друзья
  remove   убрать из друзей
  set      --folder: папка, куда падают задачи этого друга; --allow-tasks: может ли он ставить мне задачи

КОНТАКТ — ID друга, его логин или номер контакта.
)";

// The default of 7 repeats the starting value of `days` in inviteCommand; change both together.
constexpr std::string_view invite = R"(murvel invite [--days N]

Создаёт код приглашения для нового человека (ему: murvel register --invite КОД) и показывает
код и срок его действия.

  --days N   сколько дней код действует (по умолчанию 7)
)";

// The brackets mark each option as optional by itself, yet sharedCommand refuses an edit that has
// none of them.
constexpr std::string_view shared = R"(murvel shared edit ЗАДАЧА [--title T] [--notes N] [--deadline D]
murvel shared delete ЗАДАЧА

Изменить или удалить общую задачу. ЗАДАЧА — id (можно первые 8 символов) или однозначный кусок
названия, как у инструментов shared_task и shared_action.

  --title T      новое название
  --notes N      новое описание
  --deadline D   новый срок: «завтра», «2026-12-12», «2026-12-12 15:00», «через 3 дня»
)";

constexpr std::string_view watch = R"(murvel watch

Следит за изменениями общих задач и друзей на сервере. После каждого изменения печатает время
и строку каждой изменившейся общей задачи (как в shared_overview) и дружбы.
Подключившись, пишет «На связи, жду изменений.» в поток ошибок.
Если связь обрывается, переподключается через 1, 2, 4 … до 60 секунд. Выход — Ctrl-C.
)";

// Repeating an argument to build a list holds for tools only: parseArgs, which reads the
// companion's own commands, refuses an option given twice.
constexpr std::string_view tools = R"(murvel tools

Список инструментов ассистента. Любой из них вызывается из командной строки:
  murvel ИНСТРУМЕНТ [--аргумент значение ...]
Ответ — тот же текст, что получил бы ассистент; при ошибке код выхода 1. Логические значения —
true/false (один флаг без значения — true), числа — цифрами, списки — повторением аргумента:
  murvel export_tasks --include_done false
  murvel due_tasks --days 3
  murvel send_task --friend Маша --title Отчёт --files ~/a.pdf --files ~/b.txt
Аргументы инструмента: murvel ИНСТРУМЕНТ --help.
)";

// The size is written out, so a new command needs a higher number as well as a row. A number too
// high would leave rows with an empty name, and commandHelp("") would then find an empty text
// instead of nothing.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> commands{{
    {"login", login},
    {"register", registerText},
    {"logout", logout},
    {"whoami", whoami},
    {"friends", friends},
    {"invite", invite},
    {"shared", shared},
    {"watch", watch},
    {"tools", tools},
}};

}  // namespace

std::string_view programHelp() { return program; }

// Compares names exactly, so "Login" finds nothing. An empty name has no row either: a
// HelpRequested for the whole program has to be answered with programHelp. The view returned
// points into a literal and stays valid as long as the program runs.
std::optional<std::string_view> commandHelp(std::string_view command) {
  for (const auto& [name, text] : commands) {
    if (name == command) return text;
  }
  return std::nullopt;
}

}  // namespace murvel::cli
