// The task-file reader on arbitrary bytes: it either refuses the file or gives records that
// write back to a file it reads again to the same records.
#include "core/model/TaskFileCodec.h"
#include "core/text/Json.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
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
