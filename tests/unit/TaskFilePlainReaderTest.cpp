// The quick reader against the full one: whatever it takes, it reads exactly as the full reader
// does, and the places it gives serve a change as the writer's own; it takes every file in the
// written form whose texts need no escape; anything else it leaves to the full reader.
#include "core/model/TaskFileCodec.h"
#include "core/model/TaskFilePlainReader.h"
#include "core/model/TaskFileWriter.h"
#include "core/text/JsonParse.h"
#include "core/text/JsonWriters.h"
#include "support/RandomTaskFiles.h"
#include "support/ReferenceTaskFileDecoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvel {
namespace {

using namespace std::chrono;

// What the full reader makes of `text`; nothing when it refuses it.
std::optional<TaskFile> readFully(std::string_view text) {
  try {
    return decodeTaskFileFully(text);
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
}

// The quick reader took `text` exactly when `taken`, and then read what the full reader reads.
void expectAlike(std::string_view text, bool taken) {
  const std::optional<TaskFile> plain = decodePlainTaskFile(text);
  EXPECT_EQ(plain.has_value(), taken);
  if (plain) {
    EXPECT_EQ(plain, readFully(text));
  }
  EXPECT_EQ(testing::taskFileReadersDisagree(text), std::nullopt);
}

// `text` with its first `from` replaced by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  return at == std::string::npos ? "(not found: " + std::string(from) + ")" : text.replace(at, from.size(), to);
}

// One task with every member, one with the fewest, and two groups.
TaskFile sample() {
  const Instant at = *parseIso8601("2025-03-01T09:30:00Z");
  return TaskFile{.version = 2,
                  .tasks = {{.id = "k3mf",
                             .title = "Купить хлеб/молоко 🙂",
                             .notes = "в «Ашане»\u2028",
                             .list = TaskList::work,
                             .isDone = true,
                             .createdAt = at,
                             .updatedAt = at + hours(1),
                             .completedAt = at + hours(1),
                             .deadline = at + days(3),
                             .deadlineHasTime = false},
                            {.id = "a2b3", .title = "Позвонить", .list = TaskList("g7k2m"), .createdAt = at, .updatedAt = at}},
                  .groups = std::vector<TaskGroup>{{"work", "Работа", "briefcase.fill"}, {"g7k2m", "Учёба", "book.fill"}}};
}

TEST(TaskFilePlainReader, TakesTheWrittenFormAndLeavesTheRestToTheFullReader) {
  const std::string written = encodeTaskFile(sample());
  TaskFile quoted = sample(), late = sample(), bare = sample(), empty = sample();
  quoted.tasks[1].title = "Сказать \"да\"";
  late.tasks[1].deadline = sys_days{year{10000} / 1 / 1};
  bare.groups.reset();
  bare.version = -7;
  empty.tasks.clear();
  empty.groups.emplace();
  empty.version = 0;
  struct Case {
    std::string text;
    bool taken;
  } cases[] = {
      {written, true},
      {encodeTaskFile(bare), true},
      {encodeTaskFile(empty), true},
      // Good files in another form, and texts with escapes, go the full way.
      {json::compact(json::parse(written)), false},
      {written + "\n", false},
      {" " + written, false},
      {encodeTaskFile(quoted), false},
      {replaced(written, "в «Ашане»", "в \\u00abАшане»"), false},
      {replaced(written, "\"2025-03-04T09:30:00Z\"", "\"2025-03-04T12:30:00+03:00\""), false},
      {replaced(written, "\"version\" : 2", "\"version\" : 02"), false},
      {replaced(written, "\"version\" : 2", "\"version\" : 2.0"), false},
      {replaced(encodeTaskFile(empty), "\"version\" : 0", "\"version\" : -0"), false},
      {replaced(written, "\"version\" : 2", "\"version\" : 9223372036854775808"), false},
      {replaced(written, "\"isDone\" : true", "\"isDone\" : 1"), false},
      // Flawed files: the full reader refuses them with its own words.
      {"", false},
      {written.substr(0, written.size() - 1), false},
      {replaced(written, "Позвонить", "Позв\xffонить"), false},
      {replaced(written, "Позвонить", "Позв\x01онить"), false},
      {replaced(written, "\"2025-03-04T09:30:00Z\"", "\"2025-02-30T09:30:00Z\""), false},
      {encodeTaskFile(late), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    expectAlike(c.text, c.taken);
  }
}

// Leaves out of every text what would need an escape in the file.
void withoutEscapes(TaskFile& file) {
  const auto strip = [](std::string& s) {
    std::erase_if(s, [](char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; });
  };
  for (TaskItem& t : file.tasks) {
    for (std::string* s : {&t.id, &t.title, &t.notes, &t.list.rawValue}) strip(*s);
  }
  if (file.groups) {
    for (TaskGroup& g : *file.groups) {
      for (std::string* s : {&g.id, &g.title, &g.symbol}) strip(*s);
    }
  }
}

// With the places the reader found in `bytes` for `file`, a change that adds a task after the
// others, and one that changes the first task, copy the rest into the bytes a full encoding gives.
void expectChangesCopyAsWritten(const std::string& bytes, const TaskFile& file, const std::vector<ByteSpan>& places) {
  ASSERT_EQ(places.size(), file.tasks.size());
  const EncodedTaskFile earlier{.bytes = bytes, .tasks = places};
  TaskFile added = file;
  added.tasks.push_back(TaskItem{.id = "new1", .title = "Новая", .list = TaskList::work});
  EXPECT_EQ(reencodeTaskFile(added, earlier, {file.tasks.size(), 0}).bytes, encodeTaskFile(added));
  TaskFile changed = file;
  changed.tasks.front().title += " «изменена»";
  EXPECT_EQ(reencodeTaskFile(changed, earlier, {0, file.tasks.size() - 1}).bytes, encodeTaskFile(changed));
}

// Random files in the written form are taken unless a text needs an escape; the same files with a
// few bytes changed are taken only when the full reader reads them alike; the places found serve
// a change as the writer's own would.
TEST(TaskFilePlainReader, ReadsRandomAndDamagedFilesAsTheFullReader) {
  static constexpr std::string_view damage = "{}[]\":,\\ \n0123456789-.eEtrufalsn\x01\xc3";
  std::size_t damagedTaken = 0, placesFound = 0;
  for (unsigned seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    testing::RandomFiles random(seed);
    TaskFile file = random.file();
    file.version = random.pick(4);
    if (seed % 2 == 0) withoutEscapes(file);
    const EncodedTaskFile encoded = encodeTaskFilePlaces(file);
    const std::string& bytes = encoded.bytes;
    // Texts with escapes leave the file to the full reader; a year past 9999 makes it unreadable.
    std::vector<ByteSpan> places;
    const std::optional<TaskFile> read = decodePlainTaskFile(bytes, &places);
    if (seed % 2 == 0) expectAlike(bytes, readFully(bytes).has_value());
    if (read) {
      ASSERT_EQ(read, readFully(bytes));
      EXPECT_EQ(places, encodeTaskFilePlaces(*read).tasks);
      if (!read->tasks.empty()) expectChangesCopyAsWritten(bytes, *read, places);
      ++placesFound;
    }
    for (int n = 0; n < 10; ++n) {
      std::string damaged = bytes;
      for (std::size_t edits = 1 + random.pick(3); edits > 0; --edits) {
        const std::size_t at = random.pick(damaged.size());
        const char c = damage[random.pick(damage.size())];
        switch (random.pick(3)) {
          case 0: damaged[at] = c; break;
          case 1: damaged.insert(at, 1, c); break;
          default: damaged.erase(at, 1);
        }
      }
      SCOPED_TRACE(damaged);
      const std::optional<TaskFile> plain = decodePlainTaskFile(damaged, &places);
      if (plain) {
        ASSERT_EQ(plain, readFully(damaged));
        ++damagedTaken;
        if (!plain->tasks.empty()) expectChangesCopyAsWritten(damaged, *plain, places);
      }
      ASSERT_EQ(testing::taskFileReadersDisagree(damaged), std::nullopt);
    }
  }
  // Many changes only touch a text: those files are still in the written form.
  EXPECT_GT(damagedTaken, 15u);
  // Files without escapes and with years the file holds: most of the even seeds.
  EXPECT_GT(placesFound, 80u);
}

}  // namespace
}  // namespace murvel
