// The thirteen tools over personal tasks and groups: their catalogue and their handlers.
#pragma once

#include "core/store/TaskRepository.h"
#include "core/text/Json.h"
#include "tools/local/GroupTools.h"
#include "tools/local/LocalCatalogue.h"
#include "tools/local/TaskRenderer.h"
#include "tools/local/TaskTools.h"

#include <string>

namespace murvel {

class LocalTools {
 public:
  /// Creates the date formatters, then the schema fragments of the catalogue; reads no file.
  explicit LocalTools(TaskRepository& repo);
  LocalTools(const LocalTools&) = delete;
  LocalTools& operator=(const LocalTools&) = delete;

  /// The catalogue. Re-reads the task file first, so that groups another program added since
  /// the last call are listed.
  json::array localTools();

  /// Runs one local tool after bringing the group registry up to date with the task file.
  /// A name no tool has fails with "Неизвестный инструмент " + name.
  ToolReply callTool(const std::string& name, const json::object& arguments);

 private:
  TaskRepository& repo_;
  // Construction order matters: the formatters come before the schema fragments.
  TaskRenderer renderer_;
  LocalCatalogue catalogue_;
  TaskTools tasks_;
  GroupTools groups_;
};

}  // namespace murvel
