// The quick reader of the task file: the bytes the writer gives, read back by following the
// writer's own layout, straight into the records and each task's place.
//
// It takes only text in exactly the written form (TaskFileWriter.cpp) whose texts need no escape:
// no '"', '\\' or control character, valid UTF-8. For anything else it gives nothing, whether or
// not the file is good, and decodeTaskFile reads the file the full way with Boost.JSON's parser
// (TaskFileCodec.cpp), which alone decides what an odd file holds and words any refusal. A file
// this reader takes is a JSON text whose full reading gives the very same records.
#pragma once

#include "core/model/TaskFile.h"
#include "core/model/TaskFileWriter.h"

#include <optional>
#include <string_view>
#include <vector>

namespace murvel {

/// The records of `bytes` when it is a task file in the written form with texts that need no
/// escape; nothing otherwise. `places`, when given, receives each task's place in `bytes` (what
/// encodeTaskFilePlaces gives for these records), so that a later change can copy the text of
/// the tasks it leaves alone; it is left empty when nothing is read.
std::optional<TaskFile> decodePlainTaskFile(std::string_view bytes, std::vector<ByteSpan>* places = nullptr);

}  // namespace murvel
