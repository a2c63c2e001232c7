// Micro-benchmarks of the server's hot paths (Google Benchmark): here the handling of one
// JSON-RPC line; the task-file codec, the deadline parser and the task renderer have files of
// their own.
// Every *Bench.cpp in this directory joins the same executable, murvel_micro_bench.
#include "core/store/TaskRepository.h"
#include "core/text/JsonWriters.h"
#include "mcp/Dispatch.h"
#include "mcp/LineLoop.h"
#include "support/TempDir.h"
#include "tools/ToolRegistry.h"

#include <benchmark/benchmark.h>

#include <string>

namespace murvel::bench {
namespace {

// The server as main() builds it, on a data directory of its own.
struct Server {
  testing::TempDir dir;
  TaskRepository repo{dir.path()};
  ToolRegistry tools{repo};
  Dispatcher dispatcher{tools};
};

Server& server() {
  static Server instance;
  return instance;
}

// One request line from the host to the compact reply line, as the loop does it (the write to
// stdout aside).
void BM_HandleLine(benchmark::State& state, const std::string& line) {
  Dispatcher& dispatcher = server().dispatcher;
  std::size_t replyBytes = 0;
  for (auto _ : state) {
    handleLine(line, dispatcher, [&](const Reply& reply) {
      const std::string bytes = reply.compact();
      benchmark::DoNotOptimize(bytes.data());
      replyBytes = bytes.size();
    });
  }
  state.counters["reply_bytes"] = static_cast<double>(replyBytes);
}
BENCHMARK_CAPTURE(BM_HandleLine, ping, std::string(R"({"jsonrpc":"2.0","id":7,"method":"ping"})"));
BENCHMARK_CAPTURE(BM_HandleLine, tools_list, std::string(R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})"));

}  // namespace
}  // namespace murvel::bench
