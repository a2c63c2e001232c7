// The notice text instances exchange through the database: it reads back as written, a change
// for very many users (or the end of very many sessions) is split into notices that each fit
// PostgreSQL's payload limit and together name every one once, and text that is not a notice is
// ignored.
#include "server/store/ChangeNotice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murvel::server {
namespace {

TEST(ChangeNotice, ReadsBackWhatWasWritten) {
  const auto payloads = encodeChangeNotices("0a1b", 42, {7, 1234567890123});
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(payloads[0], "0a1b 42 7,1234567890123");
  const auto notice = decodeChangeNotice(payloads[0]);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->origin, "0a1b");
  EXPECT_EQ(notice->seq, 42);
  EXPECT_EQ(notice->users, (std::vector<std::int64_t>{7, 1234567890123}));
}

TEST(ChangeNotice, ManyUsersAreSplitWithinTheLimitAndNoneIsLost) {
  std::vector<std::int64_t> users;
  for (std::int64_t id = 1'000'000; id < 1'003'000; ++id) users.push_back(id);
  const std::string origin(32, 'f');
  for (const std::size_t limit : {std::size_t{60}, std::size_t{7900}}) {
    const auto payloads = encodeChangeNotices(origin, 9, users, limit);
    EXPECT_GT(payloads.size(), 1u) << limit;
    std::vector<std::int64_t> heard;
    for (const auto& payload : payloads) {
      EXPECT_LE(payload.size(), limit);
      const auto notice = decodeChangeNotice(payload);
      ASSERT_TRUE(notice) << payload;
      EXPECT_EQ(notice->seq, 9);
      EXPECT_EQ(notice->origin, origin);
      heard.insert(heard.end(), notice->users.begin(), notice->users.end());
    }
    EXPECT_EQ(heard, users) << limit;
  }
}

TEST(ChangeNotice, EndedSessionsReadBackAndAreNoChange) {
  const std::vector<SessionEnd> ended{{7, 0x00ab'cdef'0123'4567}, {8, std::nullopt}, {9, 0}, {10, ~std::uint64_t{0}}};
  const auto payloads = encodeSessionEndNotices("0a1b", ended);
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(payloads[0], "0a1b ended 7:00abcdef01234567,8,9:0000000000000000,10:ffffffffffffffff");
  const auto notice = decodeChangeNotice(payloads[0]);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->origin, "0a1b");
  EXPECT_EQ(notice->ended, ended);
  EXPECT_EQ(notice->seq, 0);
  EXPECT_TRUE(notice->users.empty());

  std::vector<SessionEnd> many;
  for (std::int64_t id = 1; id <= 1000; ++id) many.push_back({id, static_cast<std::uint64_t>(id) << 40});
  std::vector<SessionEnd> heard;
  for (const auto& payload : encodeSessionEndNotices(std::string(32, 'f'), many, 200)) {
    EXPECT_LE(payload.size(), 200u);
    const auto part = decodeChangeNotice(payload);
    ASSERT_TRUE(part) << payload;
    heard.insert(heard.end(), part->ended.begin(), part->ended.end());
  }
  EXPECT_EQ(heard, many);
}

TEST(ChangeNotice, NoUsersMeansNoNotice) {
  EXPECT_TRUE(encodeChangeNotices("a", 1, {}).empty());
  EXPECT_TRUE(encodeSessionEndNotices("a", {}).empty());
}

TEST(ChangeNotice, ForeignTextIsIgnored) {
  for (const char* payload : {"", "hello", "a 1", "a 1 ", " 1 2", "a x 2", "a 1 2,", "a 1 ,2", "a 1 2,,3", "a 1 -2",
                              "a -1 2", "a 1 2 3", "a 1 99999999999999999999", "a ended", "a ended ",
                              "a ended x", "a ended 1:", "a ended 1:123", "a ended 1:00000000000000000",
                              "a ended 1:0000000000000g00", "a ended 1:-000000000000000", "a ended 1,", "a ended 1,,2",
                              "a ended -1", "a Ended 1"}) {
    EXPECT_FALSE(decodeChangeNotice(payload)) << payload;
  }
}

TEST(ChangeNotice, OriginTagsDiffer) { EXPECT_NE(newOriginTag(), newOriginTag()); }

}  // namespace
}  // namespace murvel::server
