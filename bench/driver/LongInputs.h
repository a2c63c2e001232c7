// Long texts sent through the tool arguments that read text: each kind of text that once made a
// reader slow (digits, letters, spaces, ":" and "." among digits, Cyrillic, one letter under a
// mile of combining marks), each timed as one answer.
#pragma once

#include "driver/Series.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murvel::bench {

struct InputKind {
  std::string name;  // "digits"
  std::string head;  // written once at the start ("" for most kinds)
  std::string unit;  // repeated after it
};
const std::vector<InputKind>& inputKinds();

/// At most `bytes` bytes of the kind, cut after a whole unit (so always valid UTF-8).
std::string longText(const InputKind& kind, std::size_t bytes);

/// A series per tool argument and kind, one round each: the "deadline", "title" and "list" (a
/// group name) of add_task and the task reference of complete_task, matched against every title
/// of the seeded file. `restore` puts that file back before each call, so that a text the tool
/// accepts is not carried into the next call. `label` names the size in the figures ("1 MB").
std::vector<std::optional<CallSeries>> longInputRounds(std::size_t bytes, const std::string& label,
                                                       const std::function<void()>& restore);

}  // namespace murvel::bench
