// The data the benchmarks work on: one person's tasks, written as our task file and, for the
// reference memory server, as the same number of entities in its own JSONL file.
#pragma once

#include "core/text/Time.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace murvel::bench {

struct SeedTask {
  std::string id;
  std::string title;
  std::string notes;
  std::string list;
  bool isDone = false;
  Instant createdAt;
  Instant updatedAt;
  std::optional<Instant> completedAt;
  std::optional<Instant> deadline;
  bool deadlineHasTime = false;
};

/// `count` tasks as a person collects them over three years up to `now`: Russian titles in the
/// two default groups, some with notes, about a third with a deadline (with or without a time of
/// day), and all done but `openCount`, spread through the list. Ids are unique, four characters
/// from the id alphabet. The same arguments give the same tasks.
std::vector<SeedTask> makeTasks(std::size_t count, std::size_t openCount, Instant now);

/// The task file: version 2, the tasks, the default groups; members in ascending order of name,
/// instants in UTC with whole seconds, absent members left out.
std::string taskFileJson(const std::vector<SeedTask>& tasks);

/// The same tasks as the memory server stores entities: one JSON object a line, each an entity
/// of type "task" named by its title and id, with the other fields as observations.
std::string memoryFileJsonl(const std::vector<SeedTask>& tasks);

}  // namespace murvel::bench
