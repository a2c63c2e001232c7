// Thin RAII over libpq: a connection with its own cache of prepared statements, a result, the
// parameters of one statement, and one error type that carries PostgreSQL's SQLSTATE. Every
// statement's text is a constant of this program; outside values only ever reach the server as
// parameters of a prepared statement, never inside the SQL text.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

namespace murvel::server::pg {

/// A failed libpq call or statement. The message is for the operator's log, never for a client;
/// it never holds the connection's password.
class Error : public std::runtime_error {
 public:
  Error(std::string sqlState, const std::string& message) : std::runtime_error(message), sqlState_(std::move(sqlState)) {}
  /// The five-character SQLSTATE ("23505" for a unique violation); empty for a client-side failure.
  const std::string& sqlState() const { return sqlState_; }

 private:
  std::string sqlState_;
};

/// The values of one statement's $1, $2, … in order, in PostgreSQL's text form.
class Params {
 public:
  Params& add(std::int64_t value);
  Params& add(bool value);
  /// Throws Error for a text holding a NUL byte: PostgreSQL's text cannot keep one, and libpq
  /// would silently cut the value there.
  Params& add(std::string_view text);
  Params& add(const std::string& text) { return add(std::string_view(text)); }
  Params& add(const char* text) { return add(std::string_view(text)); }
  Params& add(const std::optional<std::string>& text);
  Params& add(const std::optional<std::int64_t>& value);
  Params& addNull();

  int size() const { return static_cast<int>(values_.size()); }
  /// The C strings libpq takes; null for SQL NULL. Valid while this object is unchanged.
  std::vector<const char*> pointers() const;

 private:
  std::vector<std::optional<std::string>> values_;
};

/// A statement's rows, in text form. Rows and columns count from 0.
class Result {
 public:
  explicit Result(pg_result* result) : result_(result) {}
  Result(Result&& other) noexcept;
  Result& operator=(Result&& other) noexcept;
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  ~Result();

  int rows() const;
  bool isNull(int row, int column) const;
  std::string text(int row, int column) const;
  std::int64_t integer(int row, int column) const;
  bool boolean(int row, int column) const;
  std::optional<std::string> optText(int row, int column) const;
  std::optional<std::int64_t> optInteger(int row, int column) const;

 private:
  pg_result* result_ = nullptr;
};

/// A NOTIFY heard on a LISTENing connection.
struct Notification {
  std::string channel;
  std::string payload;
};

/// Whether libpq reads `url` as a connection address. Its own message for a malformed one may
/// quote pieces of it, the password included, so callers report the fault in their own words.
bool isValidUrl(const std::string& url);

class Connection {
 public:
  /// Connects with a libpq connection URL ("postgresql://…"). Throws Error, with the URL's
  /// password left out of the message, when the URL is malformed or the server cannot be reached.
  explicit Connection(const std::string& url);
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  /// Runs SQL without parameters (BEGIN, COMMIT, schema text), possibly several statements.
  void exec(const char* sql);
  /// Runs a statement prepared once per connection and reused: `sql` must be a constant, with
  /// $1, $2, … for the values in `params`.
  Result run(const char* sql, const Params& params = {});
  /// run() with one more parameter after `params`: `bytes`, sent as they are (binary, for a
  /// bytea), neither escaped nor copied.
  Result runWithBytes(const char* sql, const Params& params, std::string_view bytes);

  /// False once the connection to the server is lost.
  bool alive() const;
  /// Connects again after a loss; the prepared statements are prepared anew on their next use.
  void reconnect();
  /// A server setting as reported at connection (for example "server_encoding").
  std::string setting(const char* name) const;
  /// The libpq handle, for the calls this layer does not wrap (the large-object functions).
  pg_conn* handle() { return conn_; }

  // For a connection that LISTENs: wait until socket() is readable, then take what arrived.
  int socket() const;
  /// Reads what the server sent without blocking; throws Error when the connection is lost.
  void consumeInput();
  /// The next notification read so far, if any.
  std::optional<Notification> notification();

 private:
  // Checks that the connection is up and speaks UTF-8; throws Error starting with `failure`.
  void ready(const char* failure);

  pg_conn* conn_ = nullptr;
  std::unordered_map<std::string, std::string> prepared_;  // SQL text -> statement name
};

}  // namespace murvel::server::pg
