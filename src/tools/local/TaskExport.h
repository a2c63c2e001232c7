// The two texts every task can be exported as: Markdown by group and pretty-printed JSON.
#pragma once

#include "core/model/TaskItem.h"
#include "core/text/Time.h"
#include "tools/local/TaskRenderer.h"

#include <string>
#include <vector>

namespace murvel {

/// "# Задачи Murvel", then one "## Title" section per group of the registry with its tasks in
/// export order ("_пусто_" for a group without any).
std::string exportMarkdown(const TaskRenderer& renderer, const std::vector<TaskItem>& tasks, Instant now);

/// {"tasks": [...]} pretty-printed, in the given (task-file) order.
std::string exportJson(const std::vector<TaskItem>& tasks, Instant now);

}  // namespace murvel
