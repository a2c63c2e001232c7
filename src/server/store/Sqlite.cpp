/*
 * Wraps SQLite handles in objects and turns failed opens, prepares, binds and steps into Error. A
 * connection owns its handle and a cache of statements; a cached statement is prepared on first
 * request, then bound, stepped, read while its row is current, and reset before its next use.
 * Statements keep the raw database handle, not the Connection object, so moving a connection
 * leaves them valid, but none may outlive the handle.
 */
#include "server/store/Sqlite.h"

#include <sqlite3.h>

#include <memory>
#include <unordered_map>
#include <utility>

namespace murvel::server::sqlite {

namespace {

// The message is the connection's latest error, so call this before anything else runs on the same
// handle.
[[noreturn]] void fail(sqlite3* db, int code, std::string_view what) {
  std::string message(what);
  message += ": ";
  message += db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  throw Error(code, message);
}

}  // namespace

// Keyed by the pointer, not the text: a buffer refilled with other SQL would get the old statement
// back.
struct Connection::Cache {
  std::unordered_map<const char*, std::unique_ptr<Statement>> statements;
};

Connection::Connection(const std::filesystem::path& file, bool readOnly, bool create, const char* vfs) {
  // NOMUTEX turns off SQLite's own locking of the handle, so two threads must never use one
  // connection at once.
  int flags = SQLITE_OPEN_NOMUTEX | (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
  if (create && !readOnly) flags |= SQLITE_OPEN_CREATE;
  const int rc = sqlite3_open_v2(file.c_str(), &db_, flags, vfs);
  if (rc != SQLITE_OK) {
    std::string message = "cannot open " + file.string() + ": " + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
    // A failed open can still leave a handle, and no destructor runs after a throwing constructor,
    // so it is closed here, once its message is copied.
    sqlite3_close(db_);
    db_ = nullptr;
    throw Error(rc, message);
  }
  // Error codes may now carry detail above the low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
  // 255 gives 5, SQLITE_BUSY.
  sqlite3_extended_result_codes(db_, 1);
  cache_ = new Cache;
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::exchange(other.cache_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    this->~Connection();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::exchange(other.cache_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  delete cache_;  // statements first: a connection with live statements does not close
  cache_ = nullptr;
  if (db_ != nullptr) sqlite3_close(db_);
  db_ = nullptr;
}

void Connection::exec(const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string text = message != nullptr ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    throw Error(rc, text);
  }
}

Statement& Connection::cached(const char* sql) {
  // If preparing throws, the slot stays empty and the next call tries again.
  auto& slot = cache_->statements[sql];
  if (!slot) slot = std::make_unique<Statement>(db_, sql);
  return *slot;
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
  const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  if (rc != SQLITE_OK) fail(db, rc, "prepare");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) fail(db_, rc, "bind");
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may go before step().
  const int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) fail(db_, rc, "bind");
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bindNull(index);
}

Statement& Statement::bindNull(int index) {
  const int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) fail(db_, rc, "bind");
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, rc, "step");
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  // A reset alone keeps the bound values; clearing them stops one use's values from leaking into
  // the next.
  sqlite3_clear_bindings(stmt_);
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::text(int column) const {
  // Text is fetched before its byte count, since fetching may convert the value. NULL reads as an
  // empty string; optText() tells them apart.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return p != nullptr ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

std::optional<std::string> Statement::optText(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
  return text(column);
}

void Statement::textInto(int column, std::string& into) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (p == nullptr) {
    into.clear();
  } else {
    into.assign(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  }
}

void Statement::textInto(int column, std::optional<std::string>& into) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) {
    into.reset();
    return;
  }
  // An existing string is kept for its buffer; a NULL row in between drops it.
  if (!into) into.emplace();
  textInto(column, *into);
}

std::optional<std::int64_t> Statement::optInteger(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
  return integer(column);
}

}  // namespace murvel::server::sqlite
