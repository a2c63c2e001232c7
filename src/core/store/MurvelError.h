// The core library's own error, with the Russian text the user is shown.
#pragma once

#include "core/model/TaskItem.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace murvel {

class MurvelError : public std::runtime_error {
 public:
  enum class Kind { notFound, ambiguous, invalid };

  /// "Задача «" + reference + "» не найдена."
  static MurvelError notFound(std::string reference);
  /// "По «" + reference + "» нашлось несколько задач: [id] title; … (the first five). Укажите id."
  static MurvelError ambiguous(std::string reference, std::vector<TaskItem> matches);
  /// The message as given.
  static MurvelError invalid(std::string message);

  Kind kind() const { return kind_; }
  /// The reference as the caller passed it (notFound, ambiguous).
  const std::string& reference() const { return reference_; }
  /// Every matching task, in file order (ambiguous).
  const std::vector<TaskItem>& matches() const { return matches_; }

 private:
  MurvelError(Kind kind, const std::string& description, std::string reference, std::vector<TaskItem> matches);

  Kind kind_;
  std::string reference_;
  std::vector<TaskItem> matches_;
};

}  // namespace murvel
