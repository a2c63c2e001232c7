// The progress line of file transfers on a terminal: shown once a transfer has run for a second,
// redrawn in place at most ten times a second, and left standing with its last state when the
// transfer ends.
#pragma once

#include "core/remote/MurvelAPI.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace murvel::cli {

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;
  using Writer = std::function<void(std::string_view)>;

  /// Draws with `write` (the terminal's standard error), reading the time from `now`.
  explicit ProgressLine(Writer write, std::function<Clock::time_point()> now = Clock::now);

  /// One report of a transfer; a report of another file (or direction) starts a new transfer.
  void report(const MurvelAPI::TransferProgress& progress);

  /// "Скачивание report.pdf: 1.5 MB из 3 MB (50%)"; without a known size, the bytes alone.
  static std::string text(const MurvelAPI::TransferProgress& progress);

 private:
  Writer write_;
  std::function<Clock::time_point()> now_;
  bool running_ = false;
  std::string name_;
  bool upload_ = false;
  Clock::time_point started_{};
  Clock::time_point drawn_{};
  bool shown_ = false;
};

}  // namespace murvel::cli
