// The quick reader against the full one: whatever it takes, it reads exactly as the full reader
// does; it takes every file in the written form; anything odd it leaves to the full reader. And
// the tasks' places it finds in text of the written form.
#include "core/model/TaskFileCodec.h"
#include "core/model/TaskFilePlainReader.h"
#include "core/model/TaskFileWriter.h"
#include "support/RandomTaskFiles.h"
#include "support/ReferenceTaskFileDecoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvel {
namespace {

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

constexpr std::string_view task =
    R"({"id":"k3mf","title":"t","notes":"","list":"work","isDone":false,"createdAt":"2025-03-01T09:30:00Z","updatedAt":"2025-03-01T09:30:00Z")";

// A file of one task: `task` with `extra` added inside it (", " and a member, say).
std::string withTask(std::string_view extra) { return R"({"version":2,"tasks":[)" + std::string(task) + std::string(extra) + "}]}"; }

TEST(TaskFilePlainReader, TakesThePlainShapeAndLeavesTheRestToTheFullReader) {
  struct Case {
    std::string text;
    bool taken;
  } cases[] = {
      // Taken: any member order, any blanks, escapes in texts, offsets in dates.
      {R"({"version":2,"tasks":[]})", true},
      {" \r\n\t{ \"tasks\" : [ ] ,\n\"groups\":[ {\"title\":\"A\",\"symbol\":\"\",\"id\":\"a\"} ], \"version\" : -7 }\n ", true},
      {withTask(""), true},
      {withTask(R"(,"deadline":"2025-03-05T15:00:00+03:00","deadlineHasTime":true,"completedAt":"2025-03-02T10:00:00Z")"), true},
      {R"({"version":2,"tasks":[],"groups":[{"id":"a","symbol":"s","title":"a\"b\\c\/d\n\u0446\ud83d\ude42"}]})", true},
      {R"({"version":999999999999999999,"tasks":[]})", true},
      {R"({"version":0,"tasks":[]})", true},
      // Left: what the full reader reads some other way or refuses, and all it would have to skip.
      {"", false},
      {R"({"version":2,"tasks":[]} {})", false},
      {R"({"version":2,"tasks":[]}})", false},
      {R"({"version":2,"tasks":[],})", false},
      {R"({"version":2,"tasks":[],"extra":[01, tru, "\x"]})", false},
      {R"({"version":2,"tasks":[],"version":3})", false},
      {R"({"version":2,"tasks":[],"gro\u0075ps":[]})", false},
      {R"({"version":2,"tasks":[],"groups":null})", false},
      {R"({"version":2.0,"tasks":[]})", false},
      {R"({"version":1e3,"tasks":[]})", false},
      {R"({"version":-0,"tasks":[]})", false},
      {R"({"version":1234567890123456789,"tasks":[]})", false},
      {R"({"version":"2","tasks":[]})", false},
      {R"({"tasks":[]})", false},
      {R"({"version":2})", false},
      {R"({"version":2,"tasks":[7]})", false},
      {R"([{"version":2,"tasks":[]}])", false},
      {"{\"version\":2,\"tasks\":[],\"groups\":[{\"id\":\"\xff\",\"symbol\":\"\",\"title\":\"\"}]}", false},
      {"{\"version\":2,\"tasks\":[],\"groups\":[{\"id\":\"\x01\",\"symbol\":\"\",\"title\":\"\"}]}", false},
      {R"({"version":2,"tasks":[],"groups":[{"id":"\udc00","symbol":"","title":""}]})", false},
      {R"({"version":2,"tasks":[],"groups":[{"id":"a","title":""}]})", false},
      {withTask(R"(,"priority":3)"), false},
      {withTask(R"(,"completedAt":null)"), false},
      {withTask(R"(,"deadlineHasTime":1)"), false},
      {withTask(R"(,"deadline":"2025-02-30T09:30:00Z")"), false},
      {withTask(R"(,"deadline":"2025-03-05T15:00:00\u005a")"), false},
      {withTask(R"(,"title":"again")"), false},
      {R"({"version":2,"tasks":[{"id":"k3mf"}]})", false},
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

// Random files in the written form are all taken; the same files with a few bytes changed are
// taken only when the full reader reads them alike. Where the tasks stand as written, their
// places are found, and the places serve a change as the writer's own would.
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
    // Only a year past 9999 makes the written form unreadable.
    expectAlike(bytes, readFully(bytes).has_value());
    std::vector<ByteSpan> places;
    if (const std::optional<TaskFile> read = decodePlainTaskFile(bytes, 0, &places); read && !places.empty()) {
      EXPECT_EQ(places, encodeTaskFilePlaces(*read).tasks);
      expectChangesCopyAsWritten(bytes, *read, places);
      ++placesFound;
    }
    for (int n = 0; n < 20; ++n) {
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
      const std::optional<TaskFile> plain = decodePlainTaskFile(damaged, 0, &places);
      if (plain) {
        ASSERT_EQ(plain, readFully(damaged));
        ++damagedTaken;
        if (!places.empty()) expectChangesCopyAsWritten(damaged, *plain, places);
      }
      ASSERT_EQ(testing::taskFileReadersDisagree(damaged), std::nullopt);
    }
  }
  // Many changes only touch a text: those files are still in the plain shape.
  EXPECT_GT(damagedTaken, 200u);
  // Files with tasks, without escapes and with years the file holds: most of the even seeds.
  EXPECT_GT(placesFound, 60u);
}

// The room after the text is read, never changed, and a text without it is read alike.
TEST(TaskFilePlainReader, ReadsInPlaceWithRoomAfterTheText) {
  const std::string text = withTask(R"(,"deadline":"2025-03-05T15:00:00Z","deadlineHasTime":false)");
  std::string buffer = text + std::string(plainReaderRoom, '}');
  const std::optional<TaskFile> inPlace = decodePlainTaskFile(std::string_view(buffer).substr(0, text.size()), plainReaderRoom);
  ASSERT_TRUE(inPlace);
  EXPECT_EQ(inPlace, decodePlainTaskFile(text));
  EXPECT_EQ(inPlace->tasks.at(0).deadlineHasTime, false);
  EXPECT_EQ(buffer, text + std::string(plainReaderRoom, '}'));
}

}  // namespace
}  // namespace murvel
