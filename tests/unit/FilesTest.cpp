// Whole-file reads that compare with bytes already held.
#include "core/store/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <system_error>

namespace murvel {
namespace {

using testing::TempDir;
using testing::writeFile;

TEST(Files, ReadUnlessHoldsReadsOnlyWhatDiffers) {
  // Larger than one piece of the comparison, so that differences past the first piece count.
  std::string big(700'000, 'a');
  // Gives the text some variety, with letters from 'b' to 'x'. The '!' set by changedAt occurs
  // nowhere in it, so each changed copy really differs, in one byte and with the same size.
  for (std::size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>('b' + i % 23);
  const auto changedAt = [&](std::size_t at) {
    std::string s = big;
    s[at] = '!';
    return s;
  };
  struct Case {
    const char* name;
    std::optional<std::string> file;  // nothing: no file
    std::string known;
    FileContents expected;
  } cases[] = {
      {"same", big, big, FileContents::same},
      {"differs in the first piece", changedAt(10), big, FileContents::other},
      {"differs in a later piece", changedAt(600'000), big, FileContents::other},
      {"differs in the last byte", changedAt(big.size() - 1), big, FileContents::other},
      {"longer", big + "x", big, FileContents::other},
      {"shorter", big.substr(1), big, FileContents::other},
      {"nothing known", "{}", "", FileContents::other},
      {"empty, nothing known", "", "", FileContents::other},
      {"empty, something known", "", "{}", FileContents::other},
      {"missing", std::nullopt, big, FileContents::missing},
  };
  const TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left behind; without this the missing case would find an old
    // file. Removing a file that isn't there is no error.
    std::filesystem::remove(dir / "f");
    if (c.file) writeFile(dir / "f", *c.file);
    // A leftover value shows that the call empties contents even when it reads nothing, for same
    // and for missing.
    std::string contents = "stale";
    EXPECT_EQ(readFileUnlessHolds(dir / "f", c.known, contents), c.expected);
    // Only other hands over the bytes. An empty known text counts as nothing held, so an empty
    // file is other and not same.
    EXPECT_EQ(contents, c.expected == FileContents::other ? *c.file : "");
  }
  std::filesystem::create_directory(dir / "folder");
  std::string contents;
  // A path that exists but can't be read as a file has to throw, and must not be reported as
  // missing.
  EXPECT_THROW(readFileUnlessHolds(dir / "folder", big, contents), std::system_error);
}

}  // namespace
}  // namespace murvel
