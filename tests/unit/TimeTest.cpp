// The written form of instants.
#include "core/text/Time.h"

#include <gtest/gtest.h>

namespace murvel {
namespace {

using namespace std::chrono;

TEST(Time, WritesEveryStorableYearSoThatItReadsBack) {
  for (int y = 0; y <= 9999; ++y) {
    const Instant instant = Instant{sys_days{year{y} / December / 31}} + 23h + 59min + 58s + 999ms;
    const std::string text = formatIso8601(instant);
    ASSERT_EQ(text.size(), 20u) << text;
    ASSERT_TRUE(parseIso8601(text) == floor<seconds>(instant)) << text;
  }
  EXPECT_EQ(formatIso8601(Instant{sys_days{year{7} / March / 4}} + 5h + 6min + 7s), "0007-03-04T05:06:07Z");
}

// Never stored (fitsIso8601 keeps them out of the file), but still written as they always were.
TEST(Time, WritesYearsOutsideTheStorableRange) {
  const auto march4 = [](int y) { return Instant{sys_days{year{y} / March / 4}} + 5h + 6min + 7s; };
  EXPECT_EQ(formatIso8601(march4(-1)), "-001-03-04T05:06:07Z");
  EXPECT_EQ(formatIso8601(march4(-123)), "-123-03-04T05:06:07Z");
  EXPECT_EQ(formatIso8601(march4(-1234)), "-1234-03-04T05:06:07Z");
  EXPECT_EQ(formatIso8601(march4(10000)), "10000-03-04T05:06:07Z");

  std::string out = "x";
  appendIso8601(out, march4(2025));
  EXPECT_EQ(out, "x2025-03-04T05:06:07Z");
}

}  // namespace
}  // namespace murvel
