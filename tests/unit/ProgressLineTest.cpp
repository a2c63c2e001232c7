// The progress line of transfers on a terminal, on a clock the test moves.
#include "cli/Progress.h"
#include "cli/WatchCommand.h"

#include <gtest/gtest.h>

namespace murvel::cli {
namespace {

using namespace std::chrono_literals;

TEST(ProgressLine, ShownAfterASecondRedrawnSparinglyAndEndedWithTheTransfer) {
  ProgressLine::Clock::time_point now{};
  std::string shown;
  ProgressLine line([&](std::string_view bytes) { shown += bytes; }, [&] { return now; });
  const auto report = [&](std::chrono::milliseconds at, std::int64_t done, bool finished = false) {
    now = ProgressLine::Clock::time_point{} + at;
    line.report({"report.pdf", false, done, 3'000'000, finished});
  };

  report(0ms, 0);
  report(900ms, 500'000);
  EXPECT_EQ(shown, "");  // a short transfer shows nothing
  report(1000ms, 1'500'000);
  EXPECT_EQ(shown, "\rСкачивание report.pdf: 1.5 MB из 3 MB (50%)\033[K");
  shown.clear();
  report(1050ms, 1'600'000);
  EXPECT_EQ(shown, "");  // too soon to draw again
  report(1100ms, 3'000'000, true);
  EXPECT_EQ(shown, "\rСкачивание report.pdf: 3 MB из 3 MB (100%)\033[K\n");

  // The next transfer starts its own second; a short one leaves no trace.
  shown.clear();
  report(5000ms, 0);
  report(5500ms, 3'000'000, true);
  EXPECT_EQ(shown, "");
}

TEST(ProgressLine, Texts) {
  EXPECT_EQ(ProgressLine::text({"a.txt", true, 12'000, 48'000, false}), "Отправка a.txt: 12 KB из 48 KB (25%)");
  EXPECT_EQ(ProgressLine::text({"a.txt", false, 12'000, 0, false}), "Скачивание a.txt: 12 KB");
  EXPECT_EQ(ProgressLine::text({"a.txt", false, 60'000, 48'000, false}), "Скачивание a.txt: 60 KB из 48 KB (100%)");
}

TEST(WatchBackOff, DoublesUpToAMinute) {
  std::vector<long> waits{1};
  while (waits.size() < 9) waits.push_back(nextDelay(std::chrono::seconds(waits.back())).count());
  EXPECT_EQ(waits, (std::vector<long>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
}

}  // namespace
}  // namespace murvel::cli
