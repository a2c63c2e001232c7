// The task file's bytes: the one writer and the one reader of "tasks.json".
//
// The companion application reads and writes the same file, so both directions follow one fixed
// form: an object with "groups", "tasks" and "version"; members in ascending name order,
// pretty-printed, slashes and non-ASCII written as they are, absent values left out (never
// null), instants as UTC "2025-03-01T09:30:00Z" with whole seconds.
#pragma once

#include "core/model/TaskFile.h"
#include "core/model/TaskFileWriter.h"

#include <string>
#include <string_view>
#include <vector>

namespace murvel {

/// The bytes of the task file for `file`. Its version is written as it stands (callers pass 2).
/// Written by TaskFileWriter.cpp, which also tells where each task lies in them.
std::string encodeTaskFile(const TaskFile& file);

/// Reads a task file. Members the format does not name are ignored at every level; any version
/// is accepted; dates may carry "Z" or a numeric offset (+03:00). A missing required member, a
/// null where a value is required, a wrong JSON type or a malformed date makes the whole file
/// unreadable: json::DecodeError naming the place ("tasks[3].notes: missing").
/// A file in the written form goes through the quick reader (TaskFilePlainReader.h), any other
/// through decodeTaskFileFully.
TaskFile decodeTaskFile(std::string_view bytes);
/// The same, with each task's place in `bytes` in `places` when the file is in the written form
/// (see decodePlainTaskFile), else `places` left empty.
TaskFile decodeTaskFile(std::string_view bytes, std::vector<ByteSpan>* places);

/// decodeTaskFile for every file, odd shapes included, by Boost.JSON's streaming parser: the one
/// that words each refusal.
TaskFile decodeTaskFileFully(std::string_view bytes);

}  // namespace murvel
