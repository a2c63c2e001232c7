// The spoken deadline forms, read as a short sequence of words, numbers and marks
// (DeadlineTokens.h). The text is split into a bounded number of tokens in one pass (a longer text
// is no phrase), and the grammar then looks at each token a bounded number of times, so the cost
// is linear in the text.
//
// A phrase is a day form (optionally after "в", "во", "к", "ко", "до", "на") followed by an
// optional time of day, or a time of day alone (today), or "через" with hours or minutes.
// Case is folded and "ё" read as "е"; word endings are not checked against the preposition
// ("в пятница" is read as "в пятницу").
#include "core/deadline/DeadlinePhrases.h"

#include "core/deadline/DeadlineTokens.h"
#include "core/text/Calendar.h"

#include <chrono>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace murvel::deadline {

namespace {

using icu::UnicodeString;

// Counts beyond these lie past the year 9999 from any day the task file can hold.
constexpr std::int64_t kMaxDays = 4'000'000;
constexpr std::int64_t kMaxMinutes = kMaxDays * 24 * 60;

struct Word {
  std::u16string_view text;
  int value;
};

constexpr Word kPrepositions[] = {{u"в", 0}, {u"во", 0}, {u"к", 0}, {u"ко", 0}, {u"до", 0}, {u"на", 0}};

constexpr Word kDayWords[] = {{u"сегодня", 0}, {u"today", 0},     {u"завтра", 1}, {u"tomorrow", 1},
                              {u"послезавтра", 2}, {u"вчера", -1}, {u"yesterday", -1}};

// Monday is 0. Every case a preposition asks for, and the short forms.
constexpr Word kWeekdays[] = {
    {u"понедельник", 0}, {u"понедельника", 0}, {u"понедельнику", 0}, {u"пн", 0},
    {u"вторник", 1},     {u"вторника", 1},     {u"вторнику", 1},     {u"вт", 1},
    {u"среда", 2},       {u"среду", 2},        {u"среды", 2},        {u"среде", 2},   {u"ср", 2},
    {u"четверг", 3},     {u"четверга", 3},     {u"четвергу", 3},     {u"чт", 3},
    {u"пятница", 4},     {u"пятницу", 4},      {u"пятницы", 4},      {u"пятнице", 4}, {u"пт", 4},
    {u"суббота", 5},     {u"субботу", 5},      {u"субботы", 5},      {u"субботе", 5}, {u"сб", 5},
    {u"воскресенье", 6}, {u"воскресенья", 6},  {u"воскресенью", 6},  {u"вс", 6},
};

constexpr Word kNext[] = {{u"следующий", 0},  {u"следующую", 0},  {u"следующая", 0}, {u"следующее", 0},
                          {u"следующей", 0},  {u"следующего", 0}, {u"следующему", 0}, {u"след", 0}};
constexpr Word kThis[] = {{u"этот", 0}, {u"эту", 0},  {u"эта", 0},   {u"это", 0},
                          {u"этой", 0}, {u"этого", 0}, {u"этому", 0}};

// Months in the genitive, as dates are written, and their short forms (those ICU prints, "дек.",
// "февр.", and the common three-letter ones).
constexpr Word kMonths[] = {
    {u"января", 1},  {u"янв", 1},  {u"февраля", 2}, {u"фев", 2},   {u"февр", 2}, {u"марта", 3},    {u"мар", 3},
    {u"апреля", 4},  {u"апр", 4},  {u"мая", 5},     {u"июня", 6},  {u"июн", 6},  {u"июля", 7},     {u"июл", 7},
    {u"августа", 8}, {u"авг", 8},  {u"сентября", 9}, {u"сен", 9},  {u"сент", 9}, {u"октября", 10}, {u"окт", 10},
    {u"ноября", 11}, {u"ноя", 11}, {u"нояб", 11},   {u"декабря", 12}, {u"дек", 12},
};
constexpr Word kYearWords[] = {{u"г", 0}, {u"года", 0}};

constexpr Word kCountWords[] = {{u"один", 1},   {u"одну", 1},   {u"одна", 1},  {u"два", 2},   {u"две", 2},
                                {u"три", 3},    {u"четыре", 4}, {u"пять", 5},  {u"шесть", 6}, {u"семь", 7},
                                {u"восемь", 8}, {u"девять", 9}, {u"десять", 10}};

// Units after "через". `alone` marks the forms that mean one of them without a count.
enum class Unit { day, week, month, year, hour, minute };
struct UnitWord {
  std::u16string_view text;
  Unit unit;
  bool alone;
};
constexpr UnitWord kUnits[] = {
    {u"день", Unit::day, false},    {u"дня", Unit::day, false},     {u"дней", Unit::day, false},
    {u"неделю", Unit::week, true},  {u"недели", Unit::week, false}, {u"недель", Unit::week, false},
    {u"месяц", Unit::month, true},  {u"месяца", Unit::month, false}, {u"месяцев", Unit::month, false},
    {u"год", Unit::year, true},     {u"года", Unit::year, false},   {u"лет", Unit::year, false},
    {u"час", Unit::hour, true},     {u"часа", Unit::hour, false},   {u"часов", Unit::hour, false},
    {u"ч", Unit::hour, false},      {u"минуту", Unit::minute, true}, {u"минуты", Unit::minute, false},
    {u"минут", Unit::minute, false}, {u"мин", Unit::minute, false},
};

constexpr Word kEnd[] = {{u"конец", 0}, {u"концу", 0}, {u"конца", 0}};
enum PeriodEnd { kEndOfWeek, kEndOfMonth, kEndOfYear };
constexpr Word kPeriods[] = {{u"недели", kEndOfWeek}, {u"месяца", kEndOfMonth}, {u"года", kEndOfYear}};
constexpr Word kWeekend[] = {{u"выходные", 0}, {u"выходных", 0}, {u"выходным", 0}};
constexpr Word kWeekNouns[] = {{u"неделе", 0}, {u"неделя", 0}, {u"неделю", 0}, {u"недели", 0}};
constexpr Word kHourWords[] = {{u"час", 0}, {u"часа", 0}, {u"часов", 0}, {u"часам", 0}, {u"ч", 0}};
constexpr Word kAhead[] = {{u"через", 0}};
constexpr Word kHalfHour[] = {{u"полчаса", 0}};

// Parts of the day: the time "утром" means, and the hours (24-hour clock, from `first` to `last`,
// across midnight when `first` > `last`) that "в 7 вечера" may name.
struct DayPart {
  int usual;
  int first;
  int last;
};
constexpr DayPart kMorning{9, 1, 11}, kAfternoon{13, 12, 18}, kEvening{19, 16, 23}, kNight{23, 21, 5};
struct PartWord {
  std::u16string_view text;
  const DayPart* part;
};
constexpr PartWord kPartAdverbs[] = {
    {u"утром", &kMorning}, {u"днем", &kAfternoon}, {u"вечером", &kEvening}, {u"ночью", &kNight}};
constexpr PartWord kPartGenitives[] = {
    {u"утра", &kMorning}, {u"дня", &kAfternoon}, {u"вечера", &kEvening}, {u"ночи", &kNight}};

// The hour a clock reading `hour` (0–23, as written) names within `part`: as written, or twelve
// hours on ("в 7 вечера" is 19:00); nothing when neither lies in the part ("в 12 ночи").
std::optional<int> hourWithin(const DayPart& part, int hour) {
  const auto inside = [&](int h) {
    return part.first <= part.last ? h >= part.first && h <= part.last : h >= part.first || h <= part.last;
  };
  if (inside(hour)) return hour;
  if (hour + 12 <= 23 && inside(hour + 12)) return hour + 12;
  return std::nullopt;
}

struct DayMatch {
  Instant day;
  std::size_t end;  // the token after the day form
};

struct Clock {
  int hour;
  int minute;
  bool minutes;             // written as H:MM
  bool preposition;         // after "в", "к", "до"…
  const DayPart* part;      // "утра", "вечера"…, or none
};

class Reader {
 public:
  Reader(const UnicodeString& text, std::vector<Token> tokens, Instant now, const NumericDay& numericDay)
      : text_(text), tokens_(std::move(tokens)), now_(now), today_(calendar::startOfDay(now)), numericDay_(numericDay) {
    using namespace std::chrono;
    const calendar::LocalDateTime local = calendar::localTime(today_);
    year_ = local.year;
    month_ = local.month;
    const year_month_day ymd{year{local.year}, month{static_cast<unsigned>(local.month)},
                             day{static_cast<unsigned>(local.day)}};
    weekday_ = static_cast<int>(weekday{sys_days{ymd}}.iso_encoding()) - 1;
  }

  std::optional<Phrase> read() const {
    if (tokens_.empty()) return std::nullopt;
    if (const std::optional<Instant> exact = timeAhead()) return Phrase{*exact, std::nullopt, true};
    for (const std::size_t start : {std::size_t{0}, std::size_t{1}}) {
      if (start == 1 && !is(0, kPrepositions)) break;
      for (const DayMatch& match : days(start)) {
        if (match.end == tokens_.size()) return Phrase{match.day, std::nullopt};
        std::size_t at = match.end;
        if (isMark(at, u',')) ++at;
        if (const std::optional<TimeOfDay> time = timeOfDay(at)) return Phrase{match.day, time};
      }
    }
    if (const std::optional<TimeOfDay> time = timeOfDay(0)) return Phrase{today_, time};
    return std::nullopt;
  }

 private:
  const Token* token(std::size_t i) const { return i < tokens_.size() ? &tokens_[i] : nullptr; }

  // The entry of `table` that the word at i is, if any.
  template <typename Entry, std::size_t size>
  const Entry* find(std::size_t i, const Entry (&table)[size]) const {
    const Token* t = token(i);
    if (!t || t->kind != Kind::word) return nullptr;
    for (const Entry& entry : table) {
      if (t->text.compare(entry.text.data(), static_cast<int32_t>(entry.text.size())) == 0) return &entry;
    }
    return nullptr;
  }
  template <typename Table>
  bool is(std::size_t i, const Table& table) const {
    return find(i, table) != nullptr;
  }
  bool isMark(std::size_t i, char16_t mark) const {
    const Token* t = token(i);
    return t && t->kind == Kind::mark && t->text.length() == 1 && t->text[0] == mark;
  }
  // A word that may be written short with a dot after it: the index after the dot, if any.
  std::size_t afterDot(std::size_t i) const { return isMark(i, u'.') ? i + 1 : i; }
  const Token* number(std::size_t i, int minDigits, int maxDigits) const {
    const Token* t = token(i);
    return t && t->kind == Kind::number && t->digits >= minDigits && t->digits <= maxDigits ? t : nullptr;
  }
  // A count after "через": digits or a number word.
  std::optional<std::int64_t> count(std::size_t i) const {
    if (const Token* t = number(i, 1, 1000)) return t->value;
    if (const Word* w = find(i, kCountWords)) return w->value;
    return std::nullopt;
  }

  // "через" [count] <hours or minutes> | "через полчаса": now plus that much, to the minute.
  std::optional<Instant> timeAhead() const {
    if (!is(0, kAhead)) return std::nullopt;
    std::int64_t minutes = 0;
    if (tokens_.size() == 2 && is(1, kHalfHour) && tokens_[1].oneSpace) {
      minutes = 30;
    } else {
      const auto counted = countedUnit(1);
      if (!counted || tokens_.size() != (count(1) ? 3u : 2u)) return std::nullopt;
      const auto [amount, unit] = *counted;
      if (unit == Unit::hour) minutes = amount * 60;
      else if (unit == Unit::minute) minutes = amount;
      else return std::nullopt;
    }
    if (minutes > kMaxMinutes) return std::nullopt;
    // Whole minutes of the local clock: the seconds it shows go, whatever the zone's offset.
    const auto at = std::chrono::floor<std::chrono::seconds>(now_ + std::chrono::minutes(minutes));
    return at - std::chrono::seconds(calendar::localTime(at).second);
  }

  // [count] <unit> at i, after "через": the count (1 for a unit that stands alone) and the unit.
  // As in "через 3 дня", exactly one space separates the words.
  std::optional<std::pair<std::int64_t, Unit>> countedUnit(std::size_t i) const {
    const std::optional<std::int64_t> n = count(i);
    const UnitWord* u = find(n ? i + 1 : i, kUnits);
    if (!u || !(n || u->alone) || !tokens_[i].oneSpace || (n && !tokens_[i + 1].oneSpace)) return std::nullopt;
    return std::pair{n.value_or(1), u->unit};
  }

  Instant inDays(std::int64_t days) const { return calendar::addDays(today_, static_cast<int>(days)); }

  // Every way a day form can start at i, in the order they are tried.
  std::vector<DayMatch> days(std::size_t i) const {
    std::vector<DayMatch> found;
    const auto add = [&](std::optional<Instant> day, std::size_t end) {
      if (day) found.push_back({*day, end});
    };
    if (const Word* w = find(i, kDayWords)) add(inDays(w->value), i + 1);
    weekdayForm(i, add);
    daysAhead(i, add);
    datedForm(i, add);
    numericForm(i, add);
    periodForm(i, add);
    return found;
  }

  // [следующ… | эт…] <weekday>["."]: the next one after today; next calendar week's; this one's.
  template <typename Add>
  void weekdayForm(std::size_t i, const Add& add) const {
    const bool next = is(i, kNext), current = !next && is(i, kThis);
    const std::size_t at = next ? afterDot(i + 1) : current ? i + 1 : i;
    const Word* day = find(at, kWeekdays);
    if (!day) return;
    int ahead = (day->value - weekday_ + 6) % 7 + 1;
    if (next) ahead = 7 - weekday_ + day->value;
    if (current) ahead = day->value - weekday_;
    add(inDays(ahead), afterDot(at + 1));
  }

  // "через" [count] <days | weeks | months | years>: calendar arithmetic from today.
  template <typename Add>
  void daysAhead(std::size_t i, const Add& add) const {
    if (!is(i, kAhead)) return;
    const auto counted = countedUnit(i + 1);
    if (!counted) return;
    const auto [n, unit] = *counted;
    const std::size_t end = i + (count(i + 1) ? 3 : 2);
    switch (unit) {
      case Unit::day:
      case Unit::week: {
        const std::int64_t days = unit == Unit::week ? n * 7 : n;
        if (days <= kMaxDays) add(inDays(days), end);
        return;
      }
      case Unit::month:
        if (n <= kMaxDays / 28) add(calendar::addMonths(today_, static_cast<int>(n)), end);
        return;
      case Unit::year:
        if (n <= kMaxDays / 365) add(calendar::addYears(today_, static_cast<int>(n)), end);
        return;
      default:
        return;
    }
  }

  // <day> <month>["."] [<year: 2 or 4 digits> ["г"["."] | "года"]]. Without a year, the next such
  // day not before today; two-digit years fall in the 100 years that start 80 years before now.
  template <typename Add>
  void datedForm(std::size_t i, const Add& add) const {
    const Token* d = number(i, 1, 2);
    const Word* m = d ? find(i + 1, kMonths) : nullptr;
    if (!m) return;
    const std::size_t afterMonth = afterDot(i + 2);
    const auto dayIn = [&](int y) {
      return calendar::makeInstant({y, m->value, static_cast<int>(d->value)});
    };
    if (const Token* y = number(afterMonth, 2, 4); y && y->digits != 3) {
      std::size_t end = afterMonth + 1;
      if (const Word* suffix = find(end, kYearWords)) end = suffix->text == u"г" ? afterDot(end + 1) : end + 1;
      if (y->digits == 4) {
        add(dayIn(static_cast<int>(y->value)), end);
      } else {
        const Instant start = calendar::addYears(now_, -80);
        const int first = calendar::localTime(start).year;
        int year = first + static_cast<int>((y->value - first % 100 + 100) % 100);
        std::optional<Instant> day = dayIn(year);
        if (day && *day < start) day = dayIn(year += 100);
        add(day, end);
      }
    }
    const std::optional<Instant> day = dayIn(year_);
    add(day && *day < today_ ? calendar::addYears(*day, 1) : day, afterMonth);
  }

  // A date in digits ("10.12", "2025-12-10", "10.12.2025"): the longest run of numbers joined by
  // "." or "-" that the numeric rules read.
  template <typename Add>
  void numericForm(std::size_t i, const Add& add) const {
    const auto joined = [&](std::size_t at) {
      return (isMark(at, u'.') || isMark(at, u'-')) && number(at + 1, 1, 1000);
    };
    if (!number(i, 1, 1000) || !joined(i + 1)) return;
    const std::size_t end = joined(i + 3) ? i + 5 : i + 3;
    add(numericDay_(text_.tempSubString(tokens_[i].begin, tokens_[end - 1].end - tokens_[i].begin)), end);
  }

  // "конец недели / месяца / года" (Sunday, the last day of the month, 31 December), the weekend
  // (the coming Saturday, today on a Saturday), "следующая неделя" (next Monday).
  template <typename Add>
  void periodForm(std::size_t i, const Add& add) const {
    if (is(i, kEnd)) {
      const std::size_t at = is(i + 1, kThis) ? i + 2 : i + 1;
      const Word* period = find(at, kPeriods);
      if (!period) return;
      if (period->value == kEndOfWeek) add(inDays(6 - weekday_), at + 1);
      if (period->value == kEndOfMonth) {
        const std::optional<Instant> first = calendar::makeInstant({year_, month_, 1});
        if (first) add(calendar::addDays(calendar::addMonths(*first, 1), -1), at + 1);
      }
      if (period->value == kEndOfYear) add(calendar::makeInstant({year_, 12, 31}), at + 1);
    } else if (is(i, kWeekend)) {
      add(inDays((5 - weekday_ + 7) % 7), i + 1);
    } else if (is(i, kNext) && is(afterDot(i + 1), kWeekNouns)) {
      add(inDays(7 - weekday_), afterDot(i + 1) + 1);
    }
  }

  // A time of day from i to the end: a part of the day ("вечером"), optionally with a clock time
  // in it ("вечером в 7"), or a clock time ("15:00", "в 15", "в 9 утра", "к 15 часам").
  std::optional<TimeOfDay> timeOfDay(std::size_t i) const {
    if (const PartWord* p = find(i, kPartAdverbs)) {
      if (i + 1 == tokens_.size()) return TimeOfDay{p->part->usual, 0};
      const std::optional<Clock> clock = clockTime(i + 1);
      if (!clock || clock->part) return std::nullopt;
      const std::optional<int> hour = hourWithin(*p->part, clock->hour);
      if (!hour) return std::nullopt;
      return TimeOfDay{*hour, clock->minute};
    }
    const std::optional<Clock> clock = clockTime(i);
    if (!clock) return std::nullopt;
    if (!clock->part) return TimeOfDay{clock->hour, clock->minute};
    const std::optional<int> hour = hourWithin(*clock->part, clock->hour);
    if (!hour) return std::nullopt;
    return TimeOfDay{*hour, clock->minute};
  }

  // [preposition] <hour>[":"<minute: 2 digits>] ["час" | "часа" | "часов" | "ч"] [part of the day],
  // to the end. An hour without minutes needs the preposition ("в 15", not "15").
  std::optional<Clock> clockTime(std::size_t i) const {
    Clock clock{};
    clock.preposition = is(i, kPrepositions);
    if (clock.preposition) ++i;
    const Token* hour = number(i, 1, 2);
    if (!hour || hour->value > 23) return std::nullopt;
    clock.hour = static_cast<int>(hour->value);
    ++i;
    if (isMark(i, u':') && !token(i)->spaced) {
      const Token* minute = number(i + 1, 2, 2);
      if (!minute || minute->spaced || minute->value > 59) return std::nullopt;
      clock.minute = static_cast<int>(minute->value);
      clock.minutes = true;
      i += 2;
    }
    if (is(i, kHourWords)) ++i;
    if (const PartWord* p = find(i, kPartGenitives)) {
      clock.part = p->part;
      ++i;
    }
    if (i != tokens_.size() || !(clock.preposition || clock.minutes)) return std::nullopt;
    return clock;
  }

  const UnicodeString& text_;
  std::vector<Token> tokens_;
  Instant now_, today_;
  const NumericDay& numericDay_;
  int year_ = 0, month_ = 1, weekday_ = 0;  // today's; weekday: Monday 0 … Sunday 6
};

}  // namespace

std::optional<Phrase> readPhrase(const UnicodeString& text, Instant now, const NumericDay& numericDay) {
  const UnicodeString words = foldedForWords(text);
  std::optional<std::vector<Token>> tokens = tokenize(words);
  if (!tokens) return std::nullopt;
  return Reader(words, std::move(*tokens), now, numericDay).read();
}

}  // namespace murvel::deadline
