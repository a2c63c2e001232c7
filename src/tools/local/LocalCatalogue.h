// The descriptors of the local tools that "tools/list" sends, with the schemas of their arguments.
#pragma once

#include "core/text/Json.h"

namespace murvel {

class LocalCatalogue {
 public:
  /// Builds the schema fragments that several tools share: a group reference, a deadline and a
  /// task reference.
  LocalCatalogue();

  /// The thirteen descriptors in catalogue order, from the group registry as it is now (the
  /// caller refreshes it from the task file first).
  json::array tools() const;

  /// The schema of a group argument: the ids of the current groups as its "enum", and a
  /// description naming each group with its title.
  static json::object listEnum();

 private:
  json::object groupRef_;
  json::object deadlineSchema_;
  json::object taskRef_;
};

}  // namespace murvel
