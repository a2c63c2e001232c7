/*
 * Converts between millisecond instants, ISO 8601 text and ICU's count of milliseconds as a
 * double. Reading checks the separators first, then digits and ranges, and last takes the zone
 * offset away to reach UTC. Writing splits the instant into a day and a second of that day and
 * fills a fixed template. formatIso8601 is appendIso8601 on a fresh string, and fitsIso8601 tells
 * which instants make the round trip.
 */
#include "core/text/Time.h"

#include <charconv>
#include <cmath>

namespace murvel {

using namespace std::chrono;

Instant currentInstant() { return time_point_cast<milliseconds>(system_clock::now()); }

namespace {

// Reads exactly n ASCII digits at text[pos].
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t n) {
  if (pos + n > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::optional<Instant> parseIso8601(std::string_view t) {
  // 0123456789012345678
  // YYYY-MM-DDTHH:MM:SS
  if (t.size() < 20) return std::nullopt;
  // At least 20 characters are present here, so these fixed positions and the substr(19) below
  // stay in range.
  if (t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':') return std::nullopt;
  const auto y = digits(t, 0, 4), mo = digits(t, 5, 2), d = digits(t, 8, 2);
  const auto h = digits(t, 11, 2), mi = digits(t, 14, 2), s = digits(t, 17, 2);
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  if (*h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  // ok() knows month lengths and leap years: 2024-02-29 passes, 2025-02-29 is refused.
  if (!ymd.ok()) return std::nullopt;

  int offsetMinutes = 0;
  const std::string_view zone = t.substr(19);
  if (zone == "Z") {
    offsetMinutes = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    const auto oh = digits(zone, 1, 2), om = digits(zone, 4, 2);
    if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
    // The offset says how far the written time runs ahead of UTC, so it is subtracted below:
    // 12:00:00+03:00 gives 180 minutes and becomes 09:00:00Z.
    offsetMinutes = (*oh * 60 + *om) * (zone[0] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  const sys_seconds local = sys_days{ymd} + hours{*h} + minutes{*mi} + seconds{*s};
  return Instant{local - minutes{offsetMinutes}};
}

namespace {

// The value must be 0 to 99, since a larger one would yield a character past '9'.
void putTwoDigits(char* at, unsigned value) {
  at[0] = static_cast<char>('0' + value / 10);
  at[1] = static_cast<char>('0' + value % 10);
}

// A year outside 0000-9999, as printf's "%04d" writes it ("-001", "10000"), so that no instant
// is written differently from before.
void appendOddYear(std::string& out, int year) {
  char buf[16];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, year);
  const std::size_t length = static_cast<std::size_t>(r.ptr - buf);
  // For -1 to_chars writes "-1", length 2: the minus, two zeros and the "1" after the sign make
  // "-001".
  if (length < 4) {  // only negative years get here
    out += '-';
    out.append(4 - length, '0');
    out.append(buf + 1, r.ptr);
  } else {
    out.append(buf, r.ptr);
  }
}

}  // namespace

void appendIso8601(std::string& out, Instant instant) {
  // floor rounds towards the past, which instants before 1970 need: -1 ms falls in second -1 and
  // is written 1969-12-31T23:59:59Z, where a plain cast would give second 0. It also keeps
  // secondOfDay between 0 and 86399.
  const sys_seconds secs = floor<seconds>(instant);
  const sys_days dayPoint = floor<days>(secs);
  const year_month_day ymd{dayPoint};
  const auto secondOfDay = static_cast<unsigned>((secs - dayPoint).count());
  const int y = static_cast<int>(ymd.year());
  // Written into place and appended at once: the task file holds several of these per task.
  char text[] = "0000-00-00T00:00:00Z";
  putTwoDigits(text + 5, static_cast<unsigned>(ymd.month()));
  putTwoDigits(text + 8, static_cast<unsigned>(ymd.day()));
  putTwoDigits(text + 11, secondOfDay / 3600);
  putTwoDigits(text + 14, secondOfDay / 60 % 60);
  putTwoDigits(text + 17, secondOfDay % 60);
  if (y >= 0 && y <= 9999) {
    putTwoDigits(text, static_cast<unsigned>(y) / 100);
    putTwoDigits(text + 2, static_cast<unsigned>(y) % 100);
    out.append(text, 20);
  } else {
    appendOddYear(out, y);
    // Skips the four year places of the template and appends the 16 characters from the first dash
    // to the "Z".
    out.append(text + 4, 16);
  }
}

std::string formatIso8601(Instant instant) {
  std::string out;
  out.reserve(20);
  appendIso8601(out, instant);
  return out;
}

bool fitsIso8601(Instant instant) {
  return instant >= sys_days{year{0} / January / 1} && instant < sys_days{year{10000} / January / 1};
}

double toUDate(Instant instant) { return static_cast<double>(instant.time_since_epoch().count()); }

Instant fromUDate(double udate) { return Instant{milliseconds{static_cast<long long>(std::floor(udate))}}; }

}  // namespace murvel
