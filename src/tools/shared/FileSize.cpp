#include "tools/shared/FileSize.h"

#include <array>
#include <string_view>

namespace murvel {

namespace {

struct Unit {
  std::string_view name;
  std::uint64_t size;       // bytes in one unit
  std::uint64_t precision;  // 10 to the power of the fraction digits shown
};

constexpr std::array<Unit, 6> units{{
    {"KB", 1'000, 1},
    {"MB", 1'000'000, 10},
    {"GB", 1'000'000'000, 100},
    {"TB", 1'000'000'000'000, 100},
    {"PB", 1'000'000'000'000'000, 100},
    {"EB", 1'000'000'000'000'000'000, 100},
}};

// `bytes` in `unit`, rounded half up to the unit's precision, as a count of its smallest step.
std::uint64_t steps(std::uint64_t bytes, const Unit& unit) {
  const std::uint64_t step = unit.size / unit.precision;
  return bytes / step + (bytes % step >= (step + 1) / 2 ? 1 : 0);
}

std::string magnitude(std::uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  std::size_t u = 0;
  while (u + 1 < units.size() && bytes >= units[u + 1].size) ++u;
  std::uint64_t n = steps(bytes, units[u]);
  if (n >= 1000 * units[u].precision && u + 1 < units.size()) n = steps(bytes, units[++u]);

  const std::uint64_t precision = units[u].precision;
  std::string text = std::to_string(n / precision);
  std::uint64_t fraction = n % precision;
  if (fraction != 0) {
    std::string digits = std::to_string(precision + fraction).substr(1);
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text + " " + std::string(units[u].name);
}

}  // namespace

std::string fileSizeText(std::int64_t bytes) {
  if (bytes >= 0) return magnitude(static_cast<std::uint64_t>(bytes));
  // The magnitude of the most negative value still fits the unsigned type.
  // Appended: GCC 12 takes "literal" + std::string for an overlapping copy (-Wrestrict).
  std::string text(1, '-');
  text += magnitude(0 - static_cast<std::uint64_t>(bytes));
  return text;
}

}  // namespace murvel
