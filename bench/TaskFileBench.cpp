// The task file's codec: decoding and encoding the whole file, as a call does after another
// program wrote it. The rates (bytes of the file per second) go into murvel_process_bench's targets
// table through the JSON output, by these names.
#include "core/model/TaskFileCodec.h"
#include "core/model/TaskFileWriter.h"
#include "seed/Seed.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace murvel::bench {
namespace {

std::string seededFile(std::size_t tasks) {
  const Instant now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  return taskFileJson(makeTasks(tasks, tasks / 5, now));
}

// A file in the written form, with the tasks' places, as a call after another program's write
// reads it.
void BM_TaskFileDecode(benchmark::State& state) {
  const std::string bytes = seededFile(static_cast<std::size_t>(state.range(0)));
  std::vector<ByteSpan> places;
  for (auto _ : state) {
    TaskFile file = decodeTaskFile(bytes, &places);
    benchmark::DoNotOptimize(file.tasks.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_TaskFileDecode)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The full reader, which files of another shape take.
void BM_TaskFileFullReader(benchmark::State& state) {
  const std::string bytes = seededFile(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    TaskFile file = decodeTaskFileFully(bytes);
    benchmark::DoNotOptimize(file.tasks.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_TaskFileFullReader)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_TaskFileEncode(benchmark::State& state) {
  const TaskFile file = decodeTaskFile(seededFile(static_cast<std::size_t>(state.range(0))));
  std::size_t size = 0;
  for (auto _ : state) {
    const std::string bytes = encodeTaskFile(file);
    benchmark::DoNotOptimize(bytes.data());
    size = bytes.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_TaskFileEncode)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace murvel::bench
