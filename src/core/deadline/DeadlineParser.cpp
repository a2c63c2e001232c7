// The deadline recognizers, tried in a fixed order: full time stamp, trailing time of day, then
// the day (day word, "через N дней", fixed date formats, day and month), then the spoken forms of
// DeadlinePhrases for what none of these reads, then the result.
//
// Every step is linear in the text or works on a text of bounded length: the text is refused
// before anything else when it is longer than kMaxLength characters, which also bounds ICU's date
// formats, whose cost grows with the square of a run of digits.
//
// Digits and white space in the patterns are the Unicode classes; digits of any script are read
// by their value, so "через ٣ дня" means three days as "через 3 дня" does.
#include "core/deadline/DeadlineParser.h"

#include "core/deadline/DeadlinePhrases.h"
#include "core/text/Calendar.h"
#include "core/text/Icu.h"
#include "core/text/Unicode.h"

#include <unicode/regex.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>

namespace murvel {

namespace {

using icu::UnicodeString;
using deadline::TimeOfDay;

// A day that many days ahead lies beyond the year 9999 from any day the task file can hold, so
// the day count never needs more than an int.
constexpr std::int64_t kMaxDaysAhead = 4'000'000;

// The fixed date formats, in the order they are tried. `yearFirst` tells whether the year opens or
// closes the text; the year must be written with as many digits as its field has letters.
struct FixedFormat {
  const char16_t* pattern;
  bool yearFirst;
  int yearDigits;
};
constexpr std::array<FixedFormat, 4> kFixedFormats{{
    {u"yyyy-MM-dd", true, 4},
    {u"dd.MM.yyyy", false, 4},
    {u"d.M.yyyy", false, 4},
    {u"dd.MM.yy", false, 2},
}};

struct DayWord {
  const char16_t* word;
  int days;  // from today
};
constexpr std::array<DayWord, 8> kDayWords{{
    {u"", 0},
    {u"сегодня", 0},
    {u"today", 0},
    {u"завтра", 1},
    {u"tomorrow", 1},
    {u"послезавтра", 2},
    {u"вчера", -1},
    {u"yesterday", -1},
}};

std::unique_ptr<icu::RegexMatcher> compile(const char16_t* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  auto matcher = std::make_unique<icu::RegexMatcher>(UnicodeString(pattern), 0, status);
  text::checkIcu(status, "deadline pattern");
  return matcher;
}

std::unique_ptr<icu::SimpleDateFormat> makeFormat(const char16_t* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  auto format = std::make_unique<icu::SimpleDateFormat>(UnicodeString(pattern), icu::Locale("en_US_POSIX"), status);
  text::checkIcu(status, "deadline date format");
  // The formats read a calendar date only, so they work in UTC, where every midnight exists; the
  // local midnight of that date is built afterwards by the local calendar. A formatter in the
  // local zone would refuse the days on which the clocks skip midnight.
  format->adoptCalendar(calendar::makeGregorianCalendar(*icu::TimeZone::getGMT()).release());
  format->setLenient(false);  // strict: no 31 February, no stray white space, fields as written
  return format;
}

// Regular-expression matchers and date formatters are not thread-safe; each thread builds its own
// once.
struct Recognizers {
  std::unique_ptr<icu::RegexMatcher> timeSuffix = compile(uR"((?:\s|^|t)(?:в\s*)?(\d{1,2}):(\d{2})$)");
  std::unique_ptr<icu::RegexMatcher> daysAhead = compile(uR"(^через (\d+) (дн|день|дня|дней))");
  std::unique_ptr<icu::RegexMatcher> dayAndMonth = compile(uR"(^(\d{1,2})\.(\d{1,2})$)");
  std::array<std::unique_ptr<icu::SimpleDateFormat>, kFixedFormats.size()> formats = [] {
    std::array<std::unique_ptr<icu::SimpleDateFormat>, kFixedFormats.size()> all;
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = makeFormat(kFixedFormats[i].pattern);
    return all;
  }();
};

Recognizers& recognizers() {
  thread_local Recognizers instance;
  return instance;
}

// One search of a thread's matcher over one text. The matcher is detached from the text again
// afterwards, so that it never keeps a pointer to a text that is gone.
class Search {
 public:
  Search(icu::RegexMatcher& matcher, const UnicodeString& text) : matcher_(matcher) {
    matcher_.reset(text);
    UErrorCode status = U_ZERO_ERROR;
    found_ = matcher_.find(status);
    if (U_FAILURE(status)) matcher_.reset(nothing());  // the destructor will not run
    text::checkIcu(status, "deadline pattern search");
  }
  ~Search() { matcher_.reset(nothing()); }
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;

  explicit operator bool() const { return found_; }

  UnicodeString group(int32_t index) const {
    UErrorCode status = U_ZERO_ERROR;
    UnicodeString text = matcher_.group(index, status);
    text::checkIcu(status, "deadline pattern group");
    return text;
  }

  int32_t start() const {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t index = matcher_.start(status);
    text::checkIcu(status, "deadline pattern match start");
    return index;
  }

 private:
  static const UnicodeString& nothing() {
    static const UnicodeString empty;
    return empty;
  }

  icu::RegexMatcher& matcher_;
  bool found_ = false;
};

// Reads decimal digits of any script; nothing for an empty text, a non-digit or a number beyond
// 64 bits.
std::optional<std::int64_t> readNumber(const UnicodeString& digits) {
  if (digits.isEmpty()) return std::nullopt;
  std::int64_t value = 0;
  for (int32_t i = 0; i < digits.length(); i = digits.moveIndex32(i, 1)) {
    const int32_t digit = u_charDigitValue(digits.char32At(i));
    if (digit < 0) return std::nullopt;
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The number of decimal digits that open (or close) the text.
int digitRun(const UnicodeString& text, bool atStart) {
  int count = 0;
  if (atStart) {
    for (int32_t i = 0; i < text.length() && u_isdigit(text.char32At(i)); i = text.moveIndex32(i, 1)) ++count;
  } else {
    for (int32_t i = text.length(); i > 0 && u_isdigit(text.char32At(i - 1)); i = text.moveIndex32(i, -1)) ++count;
  }
  return count;
}

UnicodeString trimmed(const UnicodeString& text) { return text::toIcu(text::trim(text::fromIcu(text))); }

// (white space | start | "t") ["в" white space*] <hour: 1–2 digits> ":" <minute: 2 digits> <end>
// A time in range is taken off the text, which keeps what came before it, trimmed. Out of range
// ("завтра 24:00"), the text stays whole and no later form accepts it.
std::optional<TimeOfDay> takeTimeSuffix(Recognizers& r, UnicodeString& s) {
  const Search match(*r.timeSuffix, s);
  if (!match) return std::nullopt;
  const auto hour = readNumber(match.group(1)), minute = readNumber(match.group(2));
  if (!hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
  s = trimmed(s.tempSubString(0, match.start()));
  return TimeOfDay{static_cast<int>(*hour), static_cast<int>(*minute)};
}

// "" | "сегодня" | "today" | "завтра" | "tomorrow" | "послезавтра" | "вчера" | "yesterday"
std::optional<Instant> dayWord(const UnicodeString& s, Instant today) {
  for (const DayWord& entry : kDayWords) {
    if (s == UnicodeString(entry.word)) return calendar::addDays(today, entry.days);
  }
  return std::nullopt;
}

// "через" " " <digits> " " ("дн" | "день" | "дня" | "дней") <anything>
// One space exactly on each side of the number. A number beyond 64 bits counts as 0.
std::optional<Instant> daysAhead(Recognizers& r, const UnicodeString& s, Instant today) {
  const Search match(*r.daysAhead, s);
  if (!match) return std::nullopt;
  const std::int64_t days = readNumber(match.group(1)).value_or(0);
  if (days > kMaxDaysAhead) return std::nullopt;
  return calendar::addDays(today, static_cast<int>(days));
}

// <yyyy> "-" <MM> "-" <dd> | <dd> "." <MM> "." <yyyy> | <d> "." <M> "." <yyyy> | <dd> "." <MM> "." <yy>
// The whole text, strictly; the first format that reads it gives the day. Two-digit years fall in
// the 100 years that start 80 years before `now`.
std::optional<Instant> fixedFormatDay(Recognizers& r, const UnicodeString& s, Instant now) {
  for (std::size_t i = 0; i < kFixedFormats.size(); ++i) {
    const FixedFormat& fixed = kFixedFormats[i];
    icu::SimpleDateFormat& format = *r.formats[i];
    if (fixed.yearDigits == 2) {
      UErrorCode status = U_ZERO_ERROR;
      format.set2DigitYearStart(toUDate(calendar::addYears(now, -80)), status);
      text::checkIcu(status, "two-digit year start");
    }
    icu::ParsePosition position(0);
    const UDate date = format.parse(s, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != s.length()) continue;
    // "31.12.25" would otherwise read as the year 25 in "dd.MM.yyyy" and never reach "dd.MM.yy".
    if (digitRun(s, fixed.yearFirst) != fixed.yearDigits) continue;

    using namespace std::chrono;
    const year_month_day ymd{floor<days>(fromUDate(date))};
    return calendar::makeInstant({static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                                  static_cast<int>(static_cast<unsigned>(ymd.day()))});
  }
  return std::nullopt;
}

// <day: 1–2 digits> "." <month: 1–2 digits>, the whole text: that day in the year of `now`, or a
// year later when it is already past (today stays today). A day the month lacks gives nothing.
std::optional<Instant> dayAndMonth(Recognizers& r, const UnicodeString& s, Instant now, Instant today) {
  const Search match(*r.dayAndMonth, s);
  if (!match) return std::nullopt;
  const auto day = readNumber(match.group(1)), month = readNumber(match.group(2));
  if (!day || !month) return std::nullopt;
  const std::optional<Instant> date =
      calendar::makeInstant({calendar::localTime(now).year, static_cast<int>(*month), static_cast<int>(*day)});
  if (!date) return std::nullopt;
  return *date < today ? calendar::addYears(*date, 1) : *date;
}

// The characters of a UTF-8 text: every sequence has exactly one byte that is not a continuation
// byte (10xxxxxx).
std::size_t characterCount(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::optional<ParsedDeadline> DeadlineParser::parse(std::string_view text, Instant now) {
  const std::string trimmedText = text::trimWithNewlines(text);
  if (trimmedText.empty() || characterCount(trimmedText) > kMaxLength) return std::nullopt;
  const std::string normalised = text::lowercase(trimmedText);

  // <yyyy-MM-dd> "T" <HH:mm:ss> ("Z" | ±<HH:mm>), case kept, white space around it allowed
  if (const std::optional<Instant> stamp = parseIso8601(text::trim(text))) {
    if (!fitsIso8601(*stamp)) return std::nullopt;
    return ParsedDeadline{*stamp, true};
  }

  Recognizers& r = recognizers();
  const UnicodeString whole = text::toIcu(normalised);
  UnicodeString s = whole;
  std::optional<TimeOfDay> time = takeTimeSuffix(r, s);

  const Instant today = calendar::startOfDay(now);
  std::optional<Instant> day = dayWord(s, today);
  bool fromDaysAhead = false;
  if (!day) fromDaysAhead = (day = daysAhead(r, s, today)).has_value();
  if (!day) day = fixedFormatDay(r, s, now);
  if (!day) day = dayAndMonth(r, s, now, today);

  // "через N дней" reads on past its unit word ("через 21 день, не раньше"); a time of day said
  // there ("через 3 дня вечером") is taken from the spoken forms.
  if (!day || (fromDaysAhead && !time)) {
    const auto numericDay = [&](const UnicodeString& date) {
      std::optional<Instant> numeric = fixedFormatDay(r, date, now);
      return numeric ? numeric : dayAndMonth(r, date, now, today);
    };
    if (const std::optional<deadline::Phrase> phrase = deadline::readPhrase(whole, now, numericDay)) {
      if (phrase->exact) return fitsIso8601(phrase->day) ? std::optional(ParsedDeadline{phrase->day, true}) : std::nullopt;
      day = phrase->day;
      time = phrase->time;
    }
  }
  if (!day) return std::nullopt;

  ParsedDeadline result{calendar::startOfDay(*day), false};
  if (time) {
    calendar::LocalDateTime wall = calendar::localTime(*day);
    wall.hour = time->hour;
    wall.minute = time->minute;
    wall.second = 0;
    result = {calendar::makeInstant(wall).value_or(*day), true};
  }
  if (!fitsIso8601(result.date)) return std::nullopt;
  return result;
}

}  // namespace murvel
