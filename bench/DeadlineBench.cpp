// The deadline parser over the forms people and the assistant write, one pass over the table
// per iteration (items = texts parsed).
#include "core/deadline/DeadlineParser.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <string_view>

namespace murvel::bench {
namespace {

constexpr std::array<std::string_view, 14> kForms = {
    "завтра",          "завтра 15:00",     "послезавтра в 9:05", "сегодня",
    "через 3 дня",     "через 10 дней 18:00", "10.12",             "10.12.2026",
    "1.2.27",          "2026-12-10",        "2026-12-10 18:30",   "2026-12-10T15:00:00Z",
    "tomorrow 8:00",   "когда-нибудь потом",
};

void BM_DeadlineParse(benchmark::State& state) {
  const Instant now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  for (auto _ : state) {
    for (std::string_view form : kForms) benchmark::DoNotOptimize(DeadlineParser::parse(form, now));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kForms.size()));
}
BENCHMARK(BM_DeadlineParse)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace murvel::bench
