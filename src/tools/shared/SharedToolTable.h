// The shared-task tools' table: each tool's descriptor beside its handler, in the order
// "tools/list" sends them.
#pragma once

#include <span>

#include "core/remote/MurvelAPI.h"
#include "core/text/Json.h"
#include "tools/ToolTable.h"

namespace murvel {

/// A shared tool's handler gets the client made for its call.
using SharedToolEntry = ToolEntry<MurvelAPI>;

/// The eight tools in catalogue order.
std::span<const SharedToolEntry> sharedToolTable();

/// The property schema of a reference to a shared task, the "task" argument of five tools.
const json::object& sharedTaskRef();

}  // namespace murvel
