/*
 * Generates repeatable task data and writes it in two formats, so that both servers can start from
 * the same content. makeTasks builds the list from a fixed random seed; taskFileJson renders it as
 * one JSON document and memoryFileJsonl as one entity per line. Both writers keep the order of the
 * list and rely on makeTasks having set completedAt for each finished task.
 */
#include "seed/Seed.h"

#include "core/text/JsonWriters.h"

#include <array>
#include <random>
#include <string_view>
#include <unordered_set>

namespace murvel::bench {

namespace {

using namespace std::chrono_literals;

// Leaves out i, l, o, 0 and 1, which are easily confused. The 31 characters give 923,521 ids of
// four.
constexpr std::string_view kIdAlphabet = "abcdefghjkmnpqrstuvwxyz23456789";

constexpr std::array<std::string_view, 40> kTitles = {
    "Позвонить маме",
    "Купить хлеб и молоко",
    "Подготовить отчёт за квартал",
    "Записаться к стоматологу",
    "Оплатить интернет",
    "Ответить на письмо Ивана Петровича",
    "Забрать посылку на почте",
    "Согласовать бюджет с финансовым отделом",
    "Продлить страховку на машину",
    "Купить подарок Лене на день рождения",
    "Проверить презентацию для совещания",
    "Отнести куртку в химчистку",
    "Созвониться с подрядчиком по ремонту",
    "Обновить резюме",
    "Заказать билеты в Казань",
    "Разобрать почту после отпуска",
    "Сдать показания счётчиков",
    "Написать ТЗ для нового сайта",
    "Провести ревью кода Димы",
    "Купить корм коту",
    "Забронировать столик на пятницу",
    "Подписать договор аренды",
    "Сделать бэкап фотографий",
    "Выбрать обои для детской",
    "Подать налоговую декларацию",
    "Починить кран на кухне",
    "Подготовить вопросы к собеседованию",
    "Отправить счёт клиенту",
    "Прочитать книгу «Мастер и Маргарита»",
    "Записать ребёнка в бассейн",
    "Обсудить план релиза с командой",
    "Поменять летнюю резину на зимнюю",
    "Распечатать документы для визы",
    "Поздравить коллег с праздником",
    "Вынести старый диван",
    "Настроить VPN на ноутбуке",
    "Купить лекарства бабушке",
    "Составить меню на неделю",
    "Закрыть задачи в трекере до пятницы",
    "Полить цветы у соседей",
};

constexpr std::array<std::string_view, 6> kNotes = {
    "Уточнить время у Марины",
    "Номер заказа в почте, письмо от 12-го",
    "Не забыть паспорт и СНИЛС",
    "Бюджет до 5 000 ₽",
    "Ссылка: https://example.org/docs/plan",
    "Сначала обсудить с Олегом, потом отправить",
};

// Drops the fraction of a second, so stored times are whole seconds.
Instant wholeSeconds(Instant t) { return std::chrono::floor<std::chrono::seconds>(t); }

// Draws until an id is new, so the number of tasks must stay well below the number of possible ids
// or the loop slows and finally never ends.
std::string makeId(std::mt19937& rng, std::unordered_set<std::string>& used) {
  std::uniform_int_distribution<std::size_t> pick(0, kIdAlphabet.size() - 1);
  for (;;) {
    std::string id;
    for (int i = 0; i < 4; ++i) id.push_back(kIdAlphabet[pick(rng)]);
    if (used.insert(id).second) return id;
  }
}

}  // namespace

// The same arguments give the same tasks with the same standard library. With count 10 and
// openCount 2, tasks 4 and 9 are open; an openCount of count or more leaves every task open.
std::vector<SeedTask> makeTasks(std::size_t count, std::size_t openCount, Instant now) {
  // All draws share this one generator, so adding, removing or reordering a draw changes every
  // task after it.
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<long> minutes(0, 2 * 24 * 60);
  std::uniform_int_distribution<int> days(1, 14);
  std::unordered_set<std::string> used;
  const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::days(3 * 365));
  // Spreads creation over three years: 10,000 tasks lie about 2 h 38 min apart. The check avoids
  // dividing by zero for an empty list.
  const auto step = count > 0 ? span / static_cast<long>(count) : span;

  std::vector<SeedTask> tasks;
  tasks.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    SeedTask t;
    t.id = makeId(rng, used);
    t.title = kTitles[i % kTitles.size()];
    if (percent(rng) < 30) t.notes = kNotes[i % kNotes.size()];
    t.list = percent(rng) < 60 ? "work" : "personal";
    // Open tasks spread evenly through the file: task i is open when it crosses a step of
    // count / openCount.
    t.isDone = (i + 1) * openCount / count == i * openCount / count;
    t.createdAt = wholeSeconds(now - span + step * static_cast<long>(i));
    // Up to two days after creation, but capped at now so that recent tasks are not updated in the
    // future.
    t.updatedAt = std::min(wholeSeconds(now), t.createdAt + std::chrono::minutes(minutes(rng)));
    if (t.isDone) t.completedAt = t.updatedAt;
    if (percent(rng) < 35) {
      t.deadlineHasTime = percent(rng) < 50;
      // Counted from the start of the creation day, 1 to 14 days on. A deadline with a time falls
      // at 15:30, one without at midnight.
      const Instant day = std::chrono::floor<std::chrono::days>(t.createdAt) + std::chrono::days(days(rng));
      t.deadline = t.deadlineHasTime ? day + 15h + 30min : day;
    }
    tasks.push_back(std::move(t));
  }
  return tasks;
}

std::string taskFileJson(const std::vector<SeedTask>& tasks) {
  json::array items;
  items.reserve(tasks.size());
  for (const SeedTask& t : tasks) {
    json::object o;
    // Optional fields are left out altogether when unset, not written as null.
    if (t.completedAt) o["completedAt"] = formatIso8601(*t.completedAt);
    o["createdAt"] = formatIso8601(t.createdAt);
    if (t.deadline) {
      o["deadline"] = formatIso8601(*t.deadline);
      o["deadlineHasTime"] = t.deadlineHasTime;
    }
    o["id"] = t.id;
    o["isDone"] = t.isDone;
    o["list"] = t.list;
    o["notes"] = t.notes;
    o["title"] = t.title;
    o["updatedAt"] = formatIso8601(t.updatedAt);
    items.emplace_back(std::move(o));
  }
  // These ids must match the list values makeTasks assigns, "work" and "personal".
  json::array groups{
      json::object{{"id", "work"}, {"symbol", "briefcase.fill"}, {"title", "Работа"}},
      json::object{{"id", "personal"}, {"symbol", "heart.fill"}, {"title", "Личное"}},
  };
  return json::pretty(json::object{{"groups", std::move(groups)}, {"tasks", std::move(items)}, {"version", 2}});
}

std::string memoryFileJsonl(const std::vector<SeedTask>& tasks) {
  std::string out;
  for (const SeedTask& t : tasks) {
    // Facts that are fields in the task file become lines of text here.
    json::array observations{"list: " + t.list, "created: " + formatIso8601(t.createdAt)};
    // Dereferences completedAt without a check, so a done task must have one.
    observations.emplace_back(t.isDone ? "done: " + formatIso8601(*t.completedAt) : std::string("open"));
    if (t.deadline) observations.emplace_back("deadline: " + formatIso8601(*t.deadline));
    if (!t.notes.empty()) observations.emplace_back(t.notes);
    const json::object entity{{"type", "entity"},
                              {"name", t.title + " [" + t.id + "]"},
                              {"entityType", "task"},
                              {"observations", std::move(observations)}};
    // Newlines go between entities only, so the text has none at its end and no tasks give an
    // empty string.
    if (!out.empty()) out += '\n';
    out += json::compact(entity);
  }
  return out;
}

}  // namespace murvel::bench
