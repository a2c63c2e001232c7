// Showing 1,000 tasks to the assistant: each task as a line, the whole "all" listing with its
// sections and sort orders, its text with the structured record (items = tasks shown), and the
// same listing joined from the parts list_tasks keeps between calls.
#include "core/model/TaskFileCodec.h"
#include "core/model/TaskGroups.h"
#include "seed/Seed.h"
#include "support/TempDir.h"
#include "tools/local/LocalTools.h"
#include "tools/local/LocalRecords.h"
#include "tools/local/TaskRenderer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <vector>

namespace murvel::bench {
namespace {

constexpr std::size_t kTasks = 1000;

struct Fixture {
  Instant now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  std::vector<TaskItem> tasks = decodeTaskFile(taskFileJson(makeTasks(kTasks, kTasks / 5, now))).tasks;
  TaskRenderer renderer;
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void BM_RenderLine(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    for (const TaskItem& task : f.tasks) benchmark::DoNotOptimize(f.renderer.line(task, f.now));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * f.tasks.size()));
}
BENCHMARK(BM_RenderLine)->Unit(benchmark::kMicrosecond);

void BM_RenderAll(benchmark::State& state) {
  const Fixture& f = fixture();
  TaskGroups::setCurrent(TaskGroups::defaults());
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<TaskItem> tasks = f.tasks;  // a listing gets the tasks fresh from the file
    state.ResumeTiming();
    benchmark::DoNotOptimize(f.renderer.render(std::move(tasks), TaskList::allCases(), "all", f.now));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * f.tasks.size()));
}
BENCHMARK(BM_RenderAll)->Unit(benchmark::kMicrosecond);

// The text and the record of the listing, made in one pass as list_tasks makes them.
void BM_TextAndRecordAll(benchmark::State& state) {
  const Fixture& f = fixture();
  TaskGroups::setCurrent(TaskGroups::defaults());
  const std::vector<ListSection> sections = listSections(f.tasks, TaskList::allCases(), "all", f.now);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text;
    const RecordText record = records::listTasks("all", sections, f.now, f.renderer, text).finish();
    benchmark::DoNotOptimize(record.data());
    benchmark::DoNotOptimize(text.data());
    bytes = 0;
    for (const std::string& piece : record) bytes += piece.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * f.tasks.size()));
  state.counters["record_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TextAndRecordAll)->Unit(benchmark::kMicrosecond);

// list_tasks "all" once its parts are kept: the urgencies at the moment, the open order, the join.
void BM_KeptListingAll(benchmark::State& state) {
  const Fixture& f = fixture();
  testing::TempDir dir;
  std::ofstream(dir / "tasks.json") << taskFileJson(makeTasks(kTasks, kTasks / 5, f.now));
  TaskRepository repo(dir.path());
  LocalTools tools(repo);
  const std::vector<TaskList> lists = (repo.loadGroups(), TaskList::allCases());
  for (auto _ : state) {
    benchmark::DoNotOptimize(tools.listings.listTasks(repo, tools.renderer, lists, "all", f.now));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTasks));
}
BENCHMARK(BM_KeptListingAll)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace murvel::bench
