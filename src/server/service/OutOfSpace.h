// A change that could not be written because the disk is full: the client is told so (507) in
// place of the generic 500, and can try again once the operator has made room.
#pragma once

#include "server/service/Api.h"

#include <exception>

namespace murvel::server {

/// Whether `e` says there is no space left: SQLite's SQLITE_FULL, PostgreSQL's disk_full
/// (SQLSTATE 53100), or ENOSPC or EDQUOT from the file system.
bool isOutOfSpace(const std::exception& e);

/// 507 with its Russian text; `e` goes to the log only.
ApiReply outOfSpace(const std::exception& e);

}  // namespace murvel::server
