/*
 * Finds PostgreSQL's server programs, starts one private server for the whole process and hands
 * out numbered or named databases on it. The first successful call of shared builds the cluster,
 * later calls return the same pointer, and a failed start is remembered and thrown again. One
 * mutex guards the cluster, that failure, the database counter and the set of templates. The
 * server's end hangs on a watcher shell started before initdb: closing its stdin stops the server
 * and deletes the folder, after a failed construction as well as from the destructor.
 */
#include "PgCluster.h"

#include "server/store/Pg.h"
#include "support/Process.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace murvel::testing {

namespace {

namespace fs = std::filesystem;

// The empty path is ruled out first: joined with "initdb" it would be looked up in the current
// directory.
bool hasServerPrograms(const fs::path& dir) {
  return !dir.empty() && fs::exists(dir / "initdb") && fs::exists(dir / "pg_ctl");
}

// The fixed folder wins over pg_config; the result is empty when neither place holds both
// programs.
std::string findBinDir() {
  if (hasServerPrograms("/usr/lib/postgresql/15/bin")) return "/usr/lib/postgresql/15/bin";
  // pg_config names the folder of the server programs that go with the installed client library.
  RunResult r = run({"/bin/sh", "-c", "command -v pg_config >/dev/null && pg_config --bindir"});
  while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == ' ')) r.out.pop_back();
  return r.status == 0 && hasServerPrograms(r.out) ? r.out : "";
}

// How the server's programs are started: as "nobody" when we are root, which PostgreSQL refuses
// to run as.
std::vector<std::string> asServerUser(std::vector<std::string> argv) {
  if (::geteuid() != 0) return argv;
  // The "--" ends runuser's own options, so that "-D" and the like reach the program behind it.
  std::vector<std::string> out{"/usr/sbin/runuser", "-u", "nobody", "--"};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

void mustRun(const std::vector<std::string>& argv, const std::string& what) {
  const RunResult r = run(argv);
  if (r.status != 0) throw std::runtime_error(what + " failed (" + std::to_string(r.status) + "): " + r.out + r.err);
}

// Not recursive: adminExec relies on its callers holding it and must not lock it again.
std::mutex clusterMutex;
std::unique_ptr<PgCluster> cluster;
std::string startFailure;

class ClusterEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    std::lock_guard lock(clusterMutex);
    cluster.reset();
  }
};

// Registered during static initialization, before the tests run; GoogleTest owns the object and
// calls its TearDown after the last test.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ClusterEnvironment);

}  // namespace

PgCluster* PgCluster::shared(std::string& whyNot) {
  std::lock_guard lock(clusterMutex);
  if (cluster) return cluster.get();
  // A cluster that failed to start fails every test that wants it, at once and with the cause.
  if (!startFailure.empty()) throw std::runtime_error(startFailure);
  const std::string bin = findBinDir();
  if (bin.empty()) {
    whyNot = "PostgreSQL server programs (initdb, pg_ctl) not found in /usr/lib/postgresql/15/bin or at "
             "pg_config --bindir: install postgresql-15 (scripts/setup does) to run these tests";
    return nullptr;
  }
  try {
    // The constructor is private, so std::make_unique could not call it.
    cluster.reset(new PgCluster(bin));
  } catch (const std::exception& e) {
    startFailure = std::string("cannot start a test PostgreSQL cluster: ") + e.what();
    throw std::runtime_error(startFailure);
  }
  return cluster.get();
}

PgCluster::PgCluster(const std::string& binDir) {
  std::string pattern = (fs::temp_directory_path() / "murvel-pg-XXXXXX").string();
  // mkdtemp writes the final name over the X's in place, hence the mutable string.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  dir_ = pattern;
  const std::string data = dir_ + "/data";
  // mkdtemp gives the folder to the current user alone; under root, "nobody" could not create the
  // data directory in it without the chown.
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) throw std::runtime_error("no user \"nobody\" to run PostgreSQL as");
    if (::chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
      throw std::system_error(errno, std::generic_category(), "chown " + dir_);
  }
  // The watcher waits for its stdin to close, which happens at the end of the tests or when this
  // process dies, however it dies; then it stops the server and removes the folder.
  std::vector<std::string> watcher{"/bin/sh", "-c", "exec >/dev/null 2>&1; cat; \"$@\"; rm -rf \"$0\"", dir_};
  // The shell takes dir_ as $0 and these words as "$@", so the script runs the stop command first
  // and then removes dir_. An immediate stop will do, as the data is thrown away.
  for (auto& a : asServerUser({binDir + "/pg_ctl", "-D", data, "-m", "immediate", "-s", "stop"})) watcher.push_back(a);
  watcher_ = std::make_unique<Process>(watcher);
  // No destructor runs for an object whose constructor throws, so a failure from here on has to
  // clean up by itself.
  try {
    mustRun(asServerUser({binDir + "/initdb", "-D", data, "-U", "murvel", "--auth=trust", "--encoding=UTF8",
                          "--no-locale", "--no-sync"}),
            "initdb");
    // No TCP at all: the socket in our own folder is the only way in.
    std::ofstream(data + "/postgresql.conf", std::ios::app)
        << "listen_addresses = ''\nunix_socket_directories = '" << dir_ << "'\nfsync = on\nmax_connections = 200\n";
    try {
      mustRun(asServerUser({binDir + "/pg_ctl", "-D", data, "-l", dir_ + "/server.log", "-w", "-s", "start"}),
              "pg_ctl start");
    } catch (const std::exception& e) {
      // The log is read now because stopAndRemove, in the outer handler, deletes it with the
      // folder.
      std::ifstream log(dir_ + "/server.log");
      throw std::runtime_error(e.what() + std::string("\nserver log:\n") +
                               std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()));
    }
  } catch (...) {
    stopAndRemove();
    throw;
  }
}

PgCluster::~PgCluster() {
  // Our own connection closes before its server is stopped.
  admin_.reset();
  stopAndRemove();
}

void PgCluster::stopAndRemove() {
  if (!watcher_) return;
  watcher_->closeStdin();
  watcher_->wait(std::chrono::seconds(60));
  watcher_.reset();
}

std::string PgCluster::url(const std::string& name) const {
  return "postgresql:///" + name + "?host=" + dir_ + "&user=murvel";
}

std::string PgCluster::newDatabase(const std::string& templateName) {
  std::lock_guard lock(clusterMutex);
  const std::string name = "t" + std::to_string(++databases_);
  adminExec("CREATE DATABASE " + name + " TEMPLATE " + templateName + " ENCODING 'UTF8'");
  return url(name);
}

void PgCluster::adminExec(const std::string& sql) {
  // Connects to "postgres" and not to a template, because PostgreSQL refuses to copy a database
  // that has other sessions.
  if (!admin_) admin_ = std::make_unique<server::pg::Connection>(url("postgres"));
  // The names in it are ours: CREATE DATABASE takes no parameters.
  admin_->exec(sql.c_str());
}

// `prepare` runs with clusterMutex held, so it must not call shared, newDatabase or
// templateDatabase, and it must close its connections before the database is copied. The returned
// reference outlives later insertions, as std::set does not move its elements.
const std::string& PgCluster::templateDatabase(const std::string& name,
                                               const std::function<void(const std::string&)>& prepare) {
  std::lock_guard lock(clusterMutex);
  if (const auto found = templates_.find(name); found != templates_.end()) return *found;
  adminExec("CREATE DATABASE " + name + " TEMPLATE template0 ENCODING 'UTF8'");
  prepare(url(name));
  return *templates_.insert(name).first;
}

std::string PgCluster::everyRow(const std::string& url) {
  server::pg::Connection db(url);
  // Covers ordinary tables of the schema "public" only; the `true` keeps null columns visible in
  // the XML.
  const server::pg::Result r = db.run(
      "SELECT string_agg(table_to_xml(c.oid, true, false, '')::text, E'\\n') FROM pg_class c "
      "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.relkind = 'r' AND n.nspname = 'public'");
  return r.text(0, 0);
}

bool serviceTestsOnPostgres() {
  const char* store = std::getenv("MURVEL_TEST_STORE");
  return store != nullptr && std::string(store) == "postgresql";
}

}  // namespace murvel::testing
