// The thirteen tools over personal tasks and groups: their catalogue and their handlers.
#pragma once

#include "core/store/TaskRepository.h"
#include "core/text/Json.h"

#include <string>

namespace murvel {

class LocalTools {
 public:
  explicit LocalTools(TaskRepository& repo);

  /// The catalogue, rebuilt for each call so that it lists the current groups.
  json::array localTools();

  /// Runs one local tool. A name no tool has fails with "Неизвестный инструмент " + name.
  std::string callTool(const std::string& name, const json::object& arguments);

 private:
  TaskRepository& repo_;
};

}  // namespace murvel
