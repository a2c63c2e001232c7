/*
 * Checks the text for a byte count with a table that runs from zero to both ends of the 64-bit
 * range and sits close to the points where the rounding or the unit changes.
 */
#include "tools/shared/FileSize.h"

#include <gtest/gtest.h>

#include <limits>

namespace murvel {
namespace {

TEST(FileSize, DecimalUnitsRoundedHalfUp) {
  struct Case {
    std::int64_t bytes;
    std::string_view text;
  };
  // KB has no decimals, MB one, larger units up to two, without trailing zeros. Rounding can
  // change the unit: 999'950'000 is 999.95 MB, becomes 1000.0 and so reads 1 GB.
  const Case cases[] = {
      // bytes                                     text
      {0, "0 bytes"},
      {1, "1 byte"},
      {999, "999 bytes"},
      {1'000, "1 KB"},
      {1'499, "1 KB"},
      {1'500, "2 KB"},
      {12'000, "12 KB"},
      {999'499, "999 KB"},
      {999'500, "1 MB"},  // rounds up into the next unit
      {1'000'000, "1 MB"},
      {1'050'000, "1.1 MB"},
      {1'500'000, "1.5 MB"},
      {104'857'600, "104.9 MB"},
      {999'950'000, "1 GB"},
      {1'000'000'000, "1 GB"},
      {1'230'000'000, "1.23 GB"},
      {1'205'000'000, "1.21 GB"},
      {1'200'000'000, "1.2 GB"},
      {5'000'000'000'000, "5 TB"},
      {2'500'000'000'000'000, "2.5 PB"},
      {std::numeric_limits<std::int64_t>::max(), "9.22 EB"},
      {-1'500, "-2 KB"},
      {std::numeric_limits<std::int64_t>::min(), "-9.22 EB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(fileSizeText(c.bytes), c.text);
  }
}

}  // namespace
}  // namespace murvel
