// The copying re-encoder against the full encoder, byte for byte, over random files and random
// sequences of the changes the tools make, with the unchanged tasks found by comparing and as
// the change tells them.
#include "core/model/TaskFileCodec.h"
#include "core/model/TaskFileWriter.h"
#include "support/RandomTaskFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace murvel {
namespace {

using testing::RandomFiles;

TEST(TaskFileWriter, CopyingGivesTheBytesOfAFullEncodingAndTheyReadBack) {
  std::size_t readBack = 0;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomFiles random(seed);
    TaskFile file = random.file();
    file.version = 2;
    EncodedTaskFile encoded = encodeTaskFilePlaces(file);
    for (int step = 0; step < 12; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      TaskFile next = file;
      const UnchangedEnds told = random.change(next);
      const EncodedTaskFile full = encodeTaskFilePlaces(next);
      const EncodedTaskFile again = reencodeTaskFile(next, encoded, unchangedEnds(next.tasks, file.tasks));
      ASSERT_EQ(reencodeTaskFile(next, encoded, told).bytes, full.bytes);
      ASSERT_EQ(again.bytes, full.bytes);
      ASSERT_EQ(again.bytes, encodeTaskFile(next));
      ASSERT_EQ(again.tasks, full.tasks);
      ASSERT_EQ(again.readsBack, full.readsBack);
      for (std::size_t i = 0; i < again.tasks.size(); ++i) {
        const ByteSpan span = again.tasks[i];
        const EncodedTaskFile alone = encodeTaskFilePlaces(TaskFile{.tasks = {next.tasks[i]}, .groups = std::nullopt});
        ASSERT_EQ(again.bytes.substr(span.begin, span.end - span.begin),
                  alone.bytes.substr(alone.tasks.at(0).begin, alone.tasks.at(0).end - alone.tasks.at(0).begin));
      }
      if (again.readsBack) {
        // What a repository keeps after writing these bytes is what reading them gives.
        TaskFile stored = next;
        storedPrecision(stored.tasks);
        ASSERT_EQ(decodeTaskFile(again.bytes), stored);
        ++readBack;
      }
      file = std::move(next);
      encoded = again;
    }
  }
  // The flaws are rare: most steps write records that read back, and copy.
  EXPECT_GT(readBack, 2500u);
}

}  // namespace
}  // namespace murvel
