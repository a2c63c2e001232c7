// Thin RAII over the SQLite C API: a connection, a prepared statement with typed binding and
// reading, and one error type that carries SQLite's result code. Every statement's text is a
// constant of this program; outside values only ever reach SQLite as bound parameters.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace murvel::server::sqlite {

/// A failed SQLite call. The message is for the operator's log, never for a client.
class Error : public std::runtime_error {
 public:
  Error(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

class Statement;

class Connection {
 public:
  /// Opens (creating when `create`) the database file; read-only connections refuse writes.
  /// `vfs` names a registered file system layer (nullptr: SQLite's default).
  Connection(const std::filesystem::path& file, bool readOnly, bool create, const char* vfs = nullptr);
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  /// Runs statements without results (PRAGMA, BEGIN, schema text).
  void exec(const char* sql);
  /// A statement prepared once per connection and reused: `sql` must be a string literal.
  Statement& cached(const char* sql);
  std::int64_t changes() const;
  sqlite3* raw() const { return db_; }

 private:
  struct Cache;
  sqlite3* db_ = nullptr;
  Cache* cache_ = nullptr;
};

/// One prepared statement. step() returns true while there is a row; columns count from 0,
/// parameters from 1. reset() is called by Statement::Use when a use ends.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::optional<std::string>& text);
  Statement& bindNull(int index);
  bool step();
  /// Runs a statement that returns no row.
  void run();
  void reset();

  std::int64_t integer(int column) const;
  std::string text(int column) const;
  std::optional<std::string> optText(int column) const;
  std::optional<std::int64_t> optInteger(int column) const;
  /// The column's text into `into`, reusing its buffer: a row read again and again into the
  /// same record allocates nothing once its strings are long enough.
  void textInto(int column, std::string& into) const;
  void textInto(int column, std::optional<std::string>& into) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

/// Resets a cached statement when the use ends, so that it holds no read snapshot and no lock.
class Use {
 public:
  explicit Use(Statement& s) : s_(s) {}
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  ~Use() { s_.reset(); }
  Statement* operator->() const { return &s_; }
  Statement& operator*() const { return s_; }

 private:
  Statement& s_;
};

}  // namespace murvel::server::sqlite
