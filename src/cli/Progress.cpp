#include "cli/Progress.h"

#include "tools/shared/FileSize.h"

namespace murvel::cli {

namespace {

constexpr auto showAfter = std::chrono::seconds(1);
constexpr auto redrawEvery = std::chrono::milliseconds(100);

}  // namespace

ProgressLine::ProgressLine(Writer write, std::function<Clock::time_point()> now)
    : write_(std::move(write)), now_(std::move(now)) {}

std::string ProgressLine::text(const MurvelAPI::TransferProgress& progress) {
  std::string line =
      (progress.upload ? "Отправка " : "Скачивание ") + progress.name + ": " + fileSizeText(progress.done);
  if (progress.total > 0) {
    const std::int64_t done = std::min(progress.done, progress.total);
    line += " из " + fileSizeText(progress.total) + " (" + std::to_string(done * 100 / progress.total) + "%)";
  }
  return line;
}

void ProgressLine::report(const MurvelAPI::TransferProgress& progress) {
  const Clock::time_point now = now_();
  if (!running_ || progress.name != name_ || progress.upload != upload_) {
    if (shown_) write_("\n");  // the line of the transfer before stays as it last was
    running_ = true;
    name_ = progress.name;
    upload_ = progress.upload;
    started_ = now;
    shown_ = false;
  }
  const bool due = progress.finished ? shown_ : now - started_ >= showAfter && (!shown_ || now - drawn_ >= redrawEvery);
  if (due) {
    // "\033[K" erases the rest of an earlier, longer line. Appended, not "\r" + text(): GCC 12
    // takes that for an overlapping copy (-Wrestrict).
    std::string line = "\r";
    line.append(text(progress)).append("\033[K");
    write_(line);
    shown_ = true;
    drawn_ = now;
  }
  if (progress.finished) {
    if (shown_) write_("\n");
    running_ = false;
    shown_ = false;
  }
}

}  // namespace murvel::cli
