// Instants and their ISO 8601 text form. Calendar reasoning in the local zone lives in Calendar.h.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace murvel {

/// An absolute point in time with millisecond precision (ICU's resolution).
using Instant = std::chrono::sys_time<std::chrono::milliseconds>;

/// The current moment. The only place the product reads the wall clock.
Instant currentInstant();

/// Where a component reads the current moment: currentInstant, unless a test stands the clock
/// still in-process.
using Clock = std::function<Instant()>;

/// Reads an internet date-time: "YYYY-MM-DDTHH:MM:SS" then "Z" or "+HH:MM" / "-HH:MM".
/// No fractional seconds, no lower-case "t"/"z", nothing before or after. Ranges are checked
/// (a day that the month does not have is refused).
std::optional<Instant> parseIso8601(std::string_view text);

/// Writes the instant in UTC with whole seconds (the fraction is dropped): 2025-03-01T09:30:00Z.
std::string formatIso8601(Instant instant);

/// Appends formatIso8601(instant) to out, without a string of its own.
void appendIso8601(std::string& out, Instant instant);

/// True for the instants whose written form parseIso8601 reads back: years 0000 to 9999 in UTC.
/// Anything outside would make a stored file unreadable, so producers of stored dates check this.
bool fitsIso8601(Instant instant);

/// Milliseconds since 1970 as ICU counts them (UDate) and back.
double toUDate(Instant instant);
Instant fromUDate(double udate);

}  // namespace murvel
