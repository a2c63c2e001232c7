// A thin layer over SQLite's own file system layer that gathers the writes of a commit to the
// write-ahead log and hands them to the kernel in one call.
//
// SQLite writes each frame of the log as two calls, a 24-byte frame head and the page, so that a
// change touching nine pages costs eighteen writes before the one sync; where a system call is
// dear (a virtual machine), those calls cost a fifth of the commit. Here the log's writes are
// held while they run on from one another and go out together when a commit's last frame is
// written (or at a sync, or before any read of the log that needs them), so that nothing written
// is ever read stale and a write that fails fails its commit, whatever the connection's
// `synchronous` setting. A failed write leaves the log unusable until the write transaction ends.
// A crash loses only what was never synced, which SQLite never counted as committed. Every other
// file passes straight through.
#pragma once

struct sqlite3;

namespace murvel::server::sqlite {

/// The name of the layer, registered on first use (not as the default): pass it to
/// sqlite3_open_v2 for the connection that writes.
const char* walWriteBufferVfs();

/// Gives the connection's log the length it reaches between checkpoints, written out and synced
/// once: a commit that lengthens the file makes the sync write the file's size too (on this
/// machine a commit then costs half as much again), and a log only reaches its length some
/// thousand pages after each start. Bytes past the log's last frame are never read as frames,
/// so the zeros mean nothing to SQLite. Takes the write lock for the while, so that no other
/// writer's frames are overwritten; the database must be in WAL mode. Only where the disk has
/// room for it with plenty to spare: false when the log was left as it was. Throws
/// std::runtime_error when the write lock cannot be had.
bool lengthenLog(sqlite3* db);

}  // namespace murvel::server::sqlite
