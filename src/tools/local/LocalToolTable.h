// The local tools' table: each tool's descriptor, with the schemas of its arguments, beside its
// handler.
#pragma once

#include <span>

#include "tools/local/LocalTools.h"

namespace murvel {

/// The thirteen tools in catalogue order. Their descriptors read the group registry as it is
/// (the caller refreshes it from the task file first).
std::span<const LocalToolEntry> localToolTable();

}  // namespace murvel
