#include "server/store/Pg.h"

#include <libpq-fe.h>

#include <charconv>
#include <utility>

namespace murvel::server::pg {

namespace {

std::string trimmed(const char* message) {
  std::string text = message != nullptr ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Checks a statement's outcome; takes the result over either way.
Result checked(pg_conn* conn, pg_result* result, std::string_view what) {
  Result owner(result);
  const ExecStatusType status = result != nullptr ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return owner;
  const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const std::string message = trimmed(result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(conn));
  throw Error(state != nullptr ? state : "", std::string(what) + ": " + (message.empty() ? trimmed(PQerrorMessage(conn)) : message));
}

}  // namespace

Params& Params::add(std::int64_t value) {
  values_.emplace_back(std::to_string(value));
  return *this;
}

Params& Params::add(bool value) {
  values_.emplace_back(value ? "t" : "f");
  return *this;
}

Params& Params::add(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) throw Error("", "a text value holds a NUL byte, which PostgreSQL cannot store");
  values_.emplace_back(std::string(text));
  return *this;
}

Params& Params::add(const std::optional<std::string>& text) { return text ? add(std::string_view(*text)) : addNull(); }

Params& Params::add(const std::optional<std::int64_t>& value) { return value ? add(*value) : addNull(); }

Params& Params::addNull() {
  values_.emplace_back(std::nullopt);
  return *this;
}

std::vector<const char*> Params::pointers() const {
  std::vector<const char*> out;
  out.reserve(values_.size());
  for (const auto& v : values_) out.push_back(v ? v->c_str() : nullptr);
  return out;
}

Result::Result(Result&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}

Result& Result::operator=(Result&& other) noexcept {
  if (this != &other) {
    PQclear(result_);
    result_ = std::exchange(other.result_, nullptr);
  }
  return *this;
}

Result::~Result() { PQclear(result_); }

int Result::rows() const { return PQntuples(result_); }

bool Result::isNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }

std::string Result::text(int row, int column) const {
  return std::string(PQgetvalue(result_, row, column), static_cast<std::size_t>(PQgetlength(result_, row, column)));
}

std::int64_t Result::integer(int row, int column) const {
  const char* begin = PQgetvalue(result_, row, column);
  const char* end = begin + PQgetlength(result_, row, column);
  std::int64_t value = 0;
  const auto [stop, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || stop != end) throw Error("", "not an integer in column " + std::to_string(column));
  return value;
}

bool Result::boolean(int row, int column) const { return PQgetvalue(result_, row, column)[0] == 't'; }

std::optional<std::string> Result::optText(int row, int column) const {
  if (isNull(row, column)) return std::nullopt;
  return text(row, column);
}

std::optional<std::int64_t> Result::optInteger(int row, int column) const {
  if (isNull(row, column)) return std::nullopt;
  return integer(row, column);
}

bool isValidUrl(const std::string& url) {
  char* parseError = nullptr;
  PQconninfoOption* parsed = PQconninfoParse(url.c_str(), &parseError);
  PQfreemem(parseError);
  PQconninfoFree(parsed);
  return parsed != nullptr;
}

Connection::Connection(const std::string& url) {
  if (!isValidUrl(url)) throw Error("", "the database address is not a valid postgresql:// URL");

  // Keepalives find a database host that went away (its connections would otherwise look open
  // for hours); they come before the URL so that its own settings win.
  const char* const keys[] = {"keepalives_idle", "keepalives_interval", "keepalives_count", "dbname", nullptr};
  const char* const values[] = {"30", "10", "3", url.c_str(), nullptr};
  conn_ = PQconnectdbParams(keys, values, 1);
  if (conn_ == nullptr) throw Error("", "cannot connect to PostgreSQL: out of memory");
  // Notices ("relation already exists, skipping") are no news to the operator; libpq would print
  // them on stderr between the request lines.
  PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  try {
    ready("cannot connect to PostgreSQL: ");
  } catch (...) {
    PQfinish(conn_);
    conn_ = nullptr;
    throw;
  }
}

void Connection::ready(const char* failure) {
  if (PQstatus(conn_) != CONNECTION_OK) throw Error("", failure + trimmed(PQerrorMessage(conn_)));
  // Texts travel as UTF-8 whatever the client's locale says.
  if (PQsetClientEncoding(conn_, "UTF8") != 0) throw Error("", failure + trimmed(PQerrorMessage(conn_)));
  // A client that hangs inside a transaction (a stopped process, a host gone without a word)
  // would hold its locks, among them the sequence counter's that every writer of every instance
  // waits for, until someone ends the session by hand. The server ends such a session after 30 s
  // idle in a transaction; no transaction of ours waits on anything but the database. A value
  // the operator gave (in the URL's options, or ALTER ROLE/DATABASE … SET) is kept.
  try {
    exec("SELECT set_config('idle_in_transaction_session_timeout', '30s', false) "
         "WHERE current_setting('idle_in_transaction_session_timeout') = '0'");
  } catch (const Error& e) {
    throw Error(e.sqlState(), failure + std::string(e.what()));
  }
}

Connection::Connection(Connection&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)), prepared_(std::move(other.prepared_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    PQfinish(conn_);
    conn_ = std::exchange(other.conn_, nullptr);
    prepared_ = std::move(other.prepared_);
  }
  return *this;
}

Connection::~Connection() { PQfinish(conn_); }

void Connection::exec(const char* sql) { checked(conn_, PQexec(conn_, sql), "statement"); }

Result Connection::run(const char* sql, const Params& params) {
  auto found = prepared_.find(sql);
  if (found == prepared_.end()) {
    std::string name = "murvel_" + std::to_string(prepared_.size() + 1);
    checked(conn_, PQprepare(conn_, name.c_str(), sql, 0, nullptr), "prepare");
    found = prepared_.emplace(sql, std::move(name)).first;
  }
  const std::vector<const char*> values = params.pointers();
  return checked(conn_, PQexecPrepared(conn_, found->second.c_str(), params.size(), values.data(), nullptr, nullptr, 0),
                 "statement");
}

Result Connection::runWithBytes(const char* sql, const Params& params, std::string_view bytes) {
  std::vector<const char*> values = params.pointers();
  values.push_back(bytes.data());
  std::vector<int> lengths(values.size(), 0), formats(values.size(), 0);
  lengths.back() = static_cast<int>(bytes.size());
  formats.back() = 1;
  return checked(conn_,
                 PQexecParams(conn_, sql, static_cast<int>(values.size()), nullptr, values.data(), lengths.data(),
                              formats.data(), 0),
                 "statement");
}

bool Connection::alive() const { return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK; }

void Connection::reconnect() {
  prepared_.clear();
  PQreset(conn_);
  ready("cannot reconnect to PostgreSQL: ");
}

std::string Connection::setting(const char* name) const {
  const char* value = PQparameterStatus(conn_, name);
  return value != nullptr ? value : "";
}

int Connection::socket() const { return PQsocket(conn_); }

void Connection::consumeInput() {
  if (PQconsumeInput(conn_) == 0 || PQstatus(conn_) != CONNECTION_OK)
    throw Error("", "the connection to PostgreSQL is lost: " + trimmed(PQerrorMessage(conn_)));
}

std::optional<Notification> Connection::notification() {
  PGnotify* notify = PQnotifies(conn_);
  if (notify == nullptr) return std::nullopt;
  Notification out{notify->relname != nullptr ? notify->relname : "", notify->extra != nullptr ? notify->extra : ""};
  PQfreemem(notify);
  return out;
}

}  // namespace murvel::server::pg
