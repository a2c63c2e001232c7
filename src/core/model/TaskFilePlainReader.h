// The quick reader of the task file: simdjson's On-Demand front end straight into the records, for
// files in the plain shape every writer of them gives.
//
// It reads only what it can vouch for: each object's members once, only members the format names,
// no null, the version a plain integer, dates without escapes, nothing after the document. For
// anything else it gives nothing, whether or not the file is good, and decodeTaskFile reads the
// file the full way (TaskFileCodec.cpp), which alone decides what an odd file holds and words any
// refusal. So a file this reader takes decodes to the very records the full reader gives.
#pragma once

#include "core/model/TaskFile.h"
#include "core/model/TaskFileWriter.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace murvel {

/// Bytes after the end of a text that the quick reader reads (never changes) when they are there;
/// a text with less room after it is copied first. Whole-file reads (Files.h) leave this room.
inline constexpr std::size_t plainReaderRoom = 64;

/// The records of `bytes` when it is a task file in the plain shape; nothing otherwise. `room`:
/// how many bytes after the end may be read. `places`, when given, receives each task's place in
/// `bytes` when every task stands there exactly as encodeTaskFilePlaces writes it (a later change
/// can then copy the text of the tasks it leaves alone); it is left empty otherwise.
std::optional<TaskFile> decodePlainTaskFile(std::string_view bytes, std::size_t room = 0,
                                            std::vector<ByteSpan>* places = nullptr);

}  // namespace murvel
