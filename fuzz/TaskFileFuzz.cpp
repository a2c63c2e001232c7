// The task-file reader on arbitrary bytes. It must agree with the plain reference reader of the
// tests (the same refusal with the same text, or the same records), and what it reads must write
// back to a file it reads again to the same records.
#include "core/model/TaskFileCodec.h"
#include "core/text/Json.h"
#include "support/ReferenceTaskFileDecoder.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto difference = murvel::testing::taskFileReadersDisagree(bytes)) {
    std::fprintf(stderr, "task-file readers disagree: %s\n", difference->c_str());
    std::abort();
  }
  murvel::TaskFile file;
  try {
    file = murvel::decodeTaskFile(bytes);
  } catch (const murvel::json::DecodeError&) {
    return 0;
  }
  // Only instants in whole seconds and within years 0000-9999 survive a write unchanged.
  for (const murvel::TaskItem& task : file.tasks) {
    for (const auto& instant : {std::optional(task.createdAt), std::optional(task.updatedAt), task.completedAt, task.deadline}) {
      if (instant && !murvel::fitsIso8601(*instant)) return 0;
    }
  }
  file.version = 2;
  const std::string written = murvel::encodeTaskFile(file);
  murvel::TaskFile again;
  try {
    again = murvel::decodeTaskFile(written);
  } catch (const murvel::json::DecodeError&) {
    std::abort();  // we wrote a file we cannot read
  }
  if (!(again == file)) std::abort();
  return 0;
}
