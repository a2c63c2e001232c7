// File sizes as people read them in file listings: decimal units (1 KB = 1000 bytes).
#pragma once

#include <cstdint>
#include <string>

namespace murvel {

/// "0 bytes", "1 byte", "999 bytes", "12 KB" (whole kilobytes), "1.5 MB" (one decimal),
/// "2.25 GB" (two decimals from gigabytes on, up to EB). Rounded half up; trailing zeros of
/// the fraction are left out, and a value that rounds up to 1000 of a unit is written in the
/// next unit ("1 MB" for 999,999 bytes). A negative size keeps its sign.
std::string fileSizeText(std::int64_t bytes);

}  // namespace murvel
