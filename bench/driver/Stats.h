// What a series of timings comes to: its median, its 95th and 99th percentiles and its largest.
#pragma once

#include <cstddef>
#include <vector>

namespace murvel::bench {

struct Summary {
  double median = 0;
  double p95 = 0;
  double p99 = 0;
  double max = 0;
  std::size_t count = 0;
};

/// The median (the mean of the two middle samples for an even count), the nearest-rank 95th and
/// 99th percentiles and the largest sample. An empty series gives zeros.
Summary summarize(std::vector<double> samples);

}  // namespace murvel::bench
