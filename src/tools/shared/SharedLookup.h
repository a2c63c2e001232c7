// Finding the one shared task that the assistant names by its id, the start of its id, or a piece
// of its title.
#pragma once

#include "core/remote/RemoteRecords.h"

#include <string_view>
#include <vector>

namespace murvel {

/// The task of `tasks` (in the server's order) that `ref` names; deleted tasks are never found.
/// Tried in order, after trimming and lower-casing `ref`:
///   - an id equal to it, or starting with it when it has at least 6 characters (first wins);
///   - the one task whose title contains it, or else the one open task among those.
/// Throws ToolError "Общая задача «ref» не найдена." when nothing matches (an empty reference
/// matches nothing), and "Нашлось несколько: [id8] title; … . Укажите id." (at most five) when
/// several titles match and not exactly one of them is open.
RemoteTask resolveShared(std::string_view ref, const std::vector<RemoteTask>& tasks);

}  // namespace murvel
