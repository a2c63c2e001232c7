// What a series of timings comes to: its median and its 95th percentile.
#pragma once

#include <cstddef>
#include <vector>

namespace murvel::bench {

struct Summary {
  double median = 0;
  double p95 = 0;
  std::size_t count = 0;
};

/// The median (the mean of the two middle samples for an even count) and the nearest-rank 95th
/// percentile. An empty series gives zeros.
Summary summarize(std::vector<double> samples);

}  // namespace murvel::bench
