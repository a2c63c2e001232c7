/*
 * Sorts its own copy of the samples and reads the summary off by position.
 */
#include "driver/Stats.h"

#include <algorithm>
#include <cmath>

namespace murvel::bench {

Summary summarize(std::vector<double> samples) {
  Summary s;
  s.count = samples.size();
  if (samples.empty()) return s;
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  s.median = n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  // With 30 samples, 0.95 gives 28.5, so rank 29 and index 28; 0.99 gives rank 30, the largest.
  const auto nearestRank = [&](double share) {
    const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(n)));
    return samples[std::max<std::size_t>(rank, 1) - 1];
  };
  s.p95 = nearestRank(0.95);
  s.p99 = nearestRank(0.99);
  s.max = samples.back();
  return s;
}

}  // namespace murvel::bench
