// A throwaway PostgreSQL cluster for one test binary: made with initdb in a temporary folder,
// reachable only on a Unix socket there, started on first use and stopped and removed when the
// tests end, even when the test process dies on the way (a watcher process does the cleaning).
// PostgreSQL refuses to run as root: under root the server runs as the user "nobody".
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace murvel::testing {

class Process;
}  // namespace murvel::testing
namespace murvel::server::pg {
class Connection;
}
namespace murvel::testing {

class PgCluster {
 public:
  /// The binary's cluster, started on the first call. Null, with `whyNot` set, when PostgreSQL's
  /// server programs are not installed; throws when they are there but the cluster cannot start.
  static PgCluster* shared(std::string& whyNot);
  ~PgCluster();
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  /// A new UTF-8 database, a copy of `templateName` (by default an empty one); the URL to reach it.
  std::string newDatabase(const std::string& templateName = "template0");
  /// The database `name`, made and handed to `prepare` (with its URL) on the first call only:
  /// a template for newDatabase, so that what every test needs is done once.
  const std::string& templateDatabase(const std::string& name, const std::function<void(const std::string&)>& prepare);
  /// The URL of the database `name` (the bootstrap superuser connects).
  std::string url(const std::string& name) const;
  /// Every row of every table of the database at `url`, as text.
  static std::string everyRow(const std::string& url);

 private:
  PgCluster(const std::string& binDir);
  void stopAndRemove();
  void adminExec(const std::string& sql);

  std::string dir_;
  std::unique_ptr<Process> watcher_;
  std::unique_ptr<server::pg::Connection> admin_;
  int databases_ = 0;
  std::set<std::string> templates_;
};

/// True when this run puts the service's tests on PostgreSQL (MURVEL_TEST_STORE=postgresql);
/// else they run on the embedded SQLite database.
bool serviceTestsOnPostgres();

}  // namespace murvel::testing
