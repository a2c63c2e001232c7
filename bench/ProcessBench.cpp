// murvel_process_bench: murvel_mcp, the reference MCP memory server and the machine's floors,
// started and timed side by side in one run, on 100, 1,000 and 10,000 stored items.
//
// It speaks to the servers only as a host does (a child process, JSON-RPC lines on its pipes)
// and prints every figure (median and p95 in ms, peak RSS in MB) and the target ratios with
// PASS/MISS. A tool that answers with an error result is reported as not available.
#include "core/text/Time.h"
#include "driver/LongInputs.h"
#include "driver/Report.h"
#include "seed/Seed.h"
#include "driver/Series.h"
#include "support/TempDir.h"

#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <functional>
#include <utility>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace murvel::bench {
namespace {

constexpr std::size_t kOpenFileItems = 10000;
constexpr std::size_t kOpenFileOpenTasks = 50;
// The long texts are matched against the titles of a file of this many tasks.
constexpr std::size_t kLongInputItems = 1000;

const char* const kUsage =
    "usage: murvel_process_bench [--help] [--quick] [--spawns N] [--calls N] [--sizes 100,1000,10000]\n"
    "                            [--peer-entry FILE [--peer-label TEXT] [--node FILE]]\n"
    "                            [--micro-results FILE] [--murvel FILE] [--echo FILE]\n"
    "                            [--long-input-bytes N] [--long-input-calls N] [--cpu-baseline FILE]\n"
    "  --quick          5 spawns and 5 calls per figure, long texts of 100,000 bytes sent once (a smoke\n"
    "                   run); later options win\n"
    "  --spawns N       process starts per spawn figure (default 200)\n"
    "  --calls N        calls per call figure and per floor (default 200)\n"
    "  --sizes LIST     numbers of stored items (default 100,1000,10000)\n"
    "  --peer-entry     the entry file of @modelcontextprotocol/server-memory; without it the peer is left out\n"
    "  --peer-label     the peer's name in the tables (default server-memory)\n"
    "  --node           the node binary (default: node on PATH)\n"
    "  --micro-results  Google Benchmark JSON output holding the task-file codec rates\n"
    "  --long-input-bytes N  size of each long text sent through a tool argument (default 1000000)\n"
    "  --long-input-calls N  calls per long text (default 3)\n"
    "  --cpu-baseline FILE   the server's CPU time per call recorded earlier (default bench/cpu-baseline.txt)\n"
    "The data directories live under $TMPDIR.\n";

struct Options {
  std::size_t spawns = 200;
  std::size_t calls = 200;
  std::vector<std::size_t> sizes{100, 1000, 10000};
  std::string murvel = MURVEL_MCP_BINARY;
  std::string echo = MURVEL_BENCH_ECHO_BINARY;
  std::string node;
  std::string peerEntry;
  std::string peerLabel = "server-memory";
  std::string microResults;
  std::size_t longInputBytes = 1'000'000;
  std::size_t longInputCalls = 3;
  std::string cpuBaseline = MURVEL_BENCH_CPU_BASELINE;
};

std::size_t positiveNumber(const std::string& text) {
  const bool digits = !text.empty() && text.size() <= 9 &&
                      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  const std::size_t n = digits ? std::stoul(text) : 0;
  if (n == 0) throw std::invalid_argument("not a positive number: " + text);
  return n;
}

Options parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--quick") {
      o.spawns = o.calls = 5;
      o.longInputBytes = 100'000;
      o.longInputCalls = 1;
    }
    else if (arg == "--spawns") o.spawns = positiveNumber(value());
    else if (arg == "--calls") o.calls = positiveNumber(value());
    else if (arg == "--sizes") {
      o.sizes.clear();
      std::istringstream list(value());
      for (std::string item; std::getline(list, item, ',');) o.sizes.push_back(positiveNumber(item));
    } else if (arg == "--peer-entry") o.peerEntry = value();
    else if (arg == "--peer-label") o.peerLabel = value();
    else if (arg == "--node") o.node = value();
    else if (arg == "--micro-results") o.microResults = value();
    else if (arg == "--murvel") o.murvel = value();
    else if (arg == "--echo") o.echo = value();
    else if (arg == "--long-input-bytes") o.longInputBytes = positiveNumber(value());
    else if (arg == "--long-input-calls") o.longInputCalls = positiveNumber(value());
    else if (arg == "--cpu-baseline") o.cpuBaseline = value();
    else throw std::invalid_argument("unknown option " + arg);
  }
  return o;
}

/// The first executable `name` on PATH (the child is started with execve, which does not search).
std::string onPath(const std::string& name) {
  std::istringstream path(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
  for (std::string dir; std::getline(path, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  throw std::runtime_error(name + " not found on PATH");
}

std::string fileSystemOf(const std::filesystem::path& dir) {
  struct statfs info {};
  if (::statfs(dir.c_str(), &info) != 0) return "unknown file system";
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53: return "ext2/3/4";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    case 0x794C7630: return "overlayfs";
    case 0x01021994: return "tmpfs: fsync costs nothing here, set TMPDIR to a disk";
    default: return "file system 0x" + [&] { std::ostringstream s; s << std::hex << info.f_type; return s.str(); }();
  }
}

/// A step that runs before the first call of a series only.
std::function<void()> firstCallOnly(std::function<void()> step) {
  return [step = std::move(step), done = false]() mutable {
    if (!std::exchange(done, true)) step();
  };
}

void progress(const std::string& what) { std::cerr << "[bench] " << what << std::endl; }

void writePlain(const std::filesystem::path& file, const std::string& contents) {
  std::filesystem::create_directories(file.parent_path());
  restoreFile(file, contents);
}

class Run {
 public:
  Run(Options options, const std::filesystem::path& work) : o_(std::move(options)), work_(work) {}

  Results measure() {
    const Instant now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    for (std::size_t n : o_.sizes) measureAt(n, now);
    measureLongInputs(now);
    return std::move(results_);
  }

 private:
  void measureAt(std::size_t n, Instant now) {
    const std::string tag = std::to_string(n);
    const std::vector<SeedTask> tasks = makeTasks(n, n / 5, now);
    const std::string taskFile = taskFileJson(tasks);
    const bool withPeer = !o_.peerEntry.empty();

    const auto floorFile = work_ / ("floor-" + tag) / "tasks.json";
    writePlain(floorFile, taskFile);

    const auto murvelDir = work_ / ("murvel-" + tag);
    const auto murvelFile = murvelDir / "tasks.json";
    writePlain(murvelFile, taskFile);
    const ServerCommand murvel{Subject::murvel, {o_.murvel}, {{"MURVEL_DATA_DIR", murvelDir.string()}}};
    const auto peerFile = work_ / ("peer-" + tag) / "memory.jsonl";
    const std::string peerSeed = withPeer ? memoryFileJsonl(tasks) : std::string();
    ServerCommand peer{Subject::peer, {}, {{"MEMORY_FILE_PATH", peerFile.string()}}};
    if (withPeer) {
      writePlain(peerFile, peerSeed);
      peer.argv = {node(), o_.peerEntry};
    }

    progress(tag + " items: spawns (echo, murvel_mcp" + (withPeer ? ", " + o_.peerLabel : std::string()) + ")");
    std::vector<ServerCommand> spawned{{Subject::floor, {o_.echo}, {}}, murvel};
    if (withPeer) spawned.push_back(peer);
    addAll(spawnSeries(spawned, n, o_.spawns));

    progress(tag + " items: calls, with the floors beside them");
    // Each series starts on the seeded file; its calls then follow each other on the file as the
    // call before left it, as an assistant's do (the adds grow it by a task a call). The changes
    // work on one open task, found by its id. One more add is timed on the seeded file put back
    // before each call, as when another program (the companion) has written the file since the
    // last call: the whole file is read and decoded again.
    const SeedTask& open = *std::find_if(tasks.begin(), tasks.end(), [](const SeedTask& t) { return !t.isDone; });
    const std::string openId = open.id, openEntity = open.title + " [" + open.id + "]";
    const auto restoreMurvel = [&] { restoreFile(murvelFile, taskFile); };
    const auto seeded = [&] { return firstCallOnly(restoreMurvel); };
    const auto addGift = [](std::size_t) { return json::object{{"title", "Купить подарок коллеге"}, {"list", "work"}}; };
    std::vector<SessionPlan> plans;
    plans.push_back({murvel,
                     {CallSeries{Measure::write, "add_task", addGift, seeded()},
                      CallSeries{Measure::complete, "complete_task",
                                 [openId](std::size_t) { return json::object{{"task", openId}}; }, seeded()},
                      CallSeries{Measure::update, "update_task",
                                 [openId](std::size_t) { return json::object{{"task", openId}, {"title", "Купить подарок коллеге"}}; },
                                 seeded()},
                      CallSeries{Measure::read, "list_tasks", [](std::size_t) { return json::object{{"status", "all"}}; }, {}},
                      CallSeries{Measure::writeAfterOutside, "add_task", addGift, restoreMurvel}}});
    if (withPeer) {
      const auto restorePeer = [&] { restoreFile(peerFile, peerSeed); };
      plans.push_back({peer,
                       {CallSeries{Measure::write, "create_entities", newEntity, firstCallOnly(restorePeer)},
                        CallSeries{Measure::complete, "add_observations", observation(openEntity, "done"),
                                   firstCallOnly(restorePeer)},
                        CallSeries{Measure::update, "add_observations", observation(openEntity, "title: Купить подарок коллеге"),
                                   firstCallOnly(restorePeer)},
                        CallSeries{Measure::read, "read_graph", [](std::size_t) { return json::object{}; }, {}},
                        CallSeries{Measure::writeAfterOutside, "create_entities", newEntity, restorePeer}}});
    }
    const auto openFile = work_ / "murvel-open" / "tasks.json";
    if (n == kOpenFileItems) {
      // The file of a long-time user: 10,000 tasks of which 50 are open; its "open" list is read
      // beside the others' full reads.
      writePlain(openFile, taskFileJson(makeTasks(kOpenFileItems, kOpenFileOpenTasks, now)));
      // A named command, not one built inside the plan: GCC 12 at -O3 then takes the map of its
      // environment for uninitialised (-Wmaybe-uninitialized).
      const ServerCommand openMurvel{Subject::murvel, {o_.murvel}, {{"MURVEL_DATA_DIR", openFile.parent_path().string()}}};
      plans.push_back({openMurvel,
                       {std::nullopt, std::nullopt, std::nullopt,
                        CallSeries{Measure::readOpen, "list_tasks", [](std::size_t) { return json::object{{"status", "open"}}; }, {}}},
                       Measure::peakResidentOpen});
    }
    // The floors of the calls, timed in the same rounds right after them: the durable rewrite of
    // the file beside the adds, a pipe round trip of each reply's size, and the read of the file
    // the "open" list comes from.
    std::vector<std::vector<FloorStep>> floors(4);
    floors[0] = {durableRewriteStep(floorFile), pipeRoundTripStep(o_.echo, Measure::write, Measure::pipeRoundTripWrite)};
    floors[3] = {pipeRoundTripStep(o_.echo, Measure::read, Measure::pipeRoundTrip)};
    if (n == kOpenFileItems) {
      floors[3].push_back(pipeRoundTripStep(o_.echo, Measure::readOpen, Measure::pipeRoundTripOpen));
      floors[3].push_back(fileReadStep(openFile));
    }
    addAll(sessionSeries(plans, n, o_.calls, floors));
  }

  /// Every long text through every argument that reads text, one session on a file of
  /// kLongInputItems tasks, put back before each call.
  void measureLongInputs(Instant now) {
    progress("long texts of " + std::to_string(o_.longInputBytes) + " bytes through the tool arguments");
    const auto dir = work_ / "murvel-long";
    const std::string taskFile = taskFileJson(makeTasks(kLongInputItems, kLongInputItems / 5, now));
    writePlain(dir / "tasks.json", taskFile);
    const std::string size = o_.longInputBytes % 1'000'000 == 0 ? std::to_string(o_.longInputBytes / 1'000'000) + " MB"
                                                                 : std::to_string(o_.longInputBytes) + " bytes";
    // A named command, as in measureAt (GCC 12 -Wmaybe-uninitialized).
    const ServerCommand murvel{Subject::murvel, {o_.murvel}, {{"MURVEL_DATA_DIR", dir.string()}}};
    const SessionPlan plan{murvel,
                           longInputRounds(o_.longInputBytes, size, [dir, taskFile] { restoreFile(dir / "tasks.json", taskFile); }),
                           Measure::peakResidentLongInput};
    addAll(sessionSeries({plan}, kLongInputItems, o_.longInputCalls));
  }

  /// The peer's write: one new entity, like the task add_task creates.
  static json::object newEntity(std::size_t i) {
    json::object entity{{"name", "Купить подарок коллеге #" + std::to_string(i)},
                        {"entityType", "task"},
                        {"observations", json::array{"list: work", "open"}}};
    return json::object{{"entities", json::array{std::move(entity)}}};
  }

  /// The peer's change of an existing task: one observation added to its entity.
  static std::function<json::object(std::size_t)> observation(const std::string& entity, const std::string& text) {
    return [entity, text](std::size_t) {
      json::object added{{"entityName", entity}, {"contents", json::array{text}}};
      return json::object{{"observations", json::array{std::move(added)}}};
    };
  }

  const std::string& node() {
    if (o_.node.empty()) o_.node = onPath("node");
    return o_.node;
  }

  void addAll(std::vector<Figure> figures) {
    for (Figure& f : figures) results_.add(std::move(f));
  }

  Options o_;
  std::filesystem::path work_;
  Results results_;
};

int run(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help") {
      std::cout << kUsage;
      return 0;
    }
  }
  Options options;
  try {
    options = parseOptions(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "murvel_process_bench: " << e.what() << "\n" << kUsage;
    return 2;
  }
  testing::TempDir work;
  const ReportContext context{options.peerEntry.empty() ? "peer" : options.peerLabel, options.sizes, kOpenFileItems,
                              readCpuBaseline(options.cpuBaseline)};
  const CodecRates codec = readCodecRates(options.microResults);

  std::cout << "Whole-process benchmark: " << options.spawns << " spawns and " << options.calls
            << " calls per figure; MB = 10^6 bytes\n"
            << "data under " << work.path().string() << " (" << fileSystemOf(work.path()) << "), "
            << ::sysconf(_SC_NPROCESSORS_ONLN) << " cores\n"
            << "murvel_mcp: " << options.murvel << "\n"
            << "peer: " << (options.peerEntry.empty() ? "not in this run" : options.peerLabel + " (" + options.peerEntry + ")")
            << "\n"
            << std::flush;

  const Results results = Run(options, work.path()).measure();
  std::cout << "\n";
  printFigures(results, context, std::cout);
  std::cout << "\n";
  printSideBySide(results, context, std::cout);
  std::cout << "\n";
  printTargets(results, codec, context, std::cout);
  std::cout << "\n";
  printCpu(results, context, std::cout);
  // The peer may break down without failing the run; our server and the floors may not.
  for (const Figure& f : results.all()) {
    if (f.failed && f.subject != Subject::peer) return 1;
  }
  return 0;
}

}  // namespace
}  // namespace murvel::bench

int main(int argc, char** argv) {
  try {
    return murvel::bench::run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "murvel_process_bench: " << e.what() << "\n";
    return 1;
  }
}
