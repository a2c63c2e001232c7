// The descriptors of the eight shared-task tools, in the order "tools/list" sends them.
#pragma once

#include "core/text/Json.h"

namespace murvel {

/// The property schema of a reference to a shared task, the "task" argument of five tools.
const json::object& sharedTaskRef();

/// The eight descriptors, built afresh on every call.
json::array sharedToolDescriptors();

}  // namespace murvel
