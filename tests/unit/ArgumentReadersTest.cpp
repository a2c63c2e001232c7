// The readers of tool arguments: groups by id or title, and deadlines with their clearing words.
#include "tools/local/ArgumentReaders.h"

#include "core/model/TaskGroups.h"
#include "core/text/JsonWriters.h"
#include "support/TimeZones.h"
#include "tools/ToolError.h"

#include <gtest/gtest.h>

namespace murvel {
namespace {

using namespace std::chrono_literals;
using testing::iso;
using testing::ScopedTimeZone;
using testing::utc;

// Titles match despite surrounding blanks and a different case: " работа " finds the group
// «Работа».
TEST(ArgumentReaders, OptionalListAcceptsIdsAndTitlesAndNamesTheGroupsOtherwise) {
  const json::object arguments{
      {"id", "personal"}, {"title", " работа "}, {"empty", ""}, {"number", 1}, {"unknown", "Учёба"}};
  EXPECT_EQ(optionalList(arguments, "id"), TaskList::personal);
  EXPECT_EQ(optionalList(arguments, "title"), TaskList::work);
  // An empty string, a value that is not a string and a missing member all count as no group
  // given. Only a non-empty text that matches nothing is an error.
  EXPECT_EQ(optionalList(arguments, "empty"), std::nullopt);
  EXPECT_EQ(optionalList(arguments, "number"), std::nullopt);
  EXPECT_EQ(optionalList(arguments, "missing"), std::nullopt);
  try {
    optionalList(arguments, "unknown");
    ADD_FAILURE() << "no error";
  } catch (const ToolError& e) {
    EXPECT_EQ(e.message(),
              "Неизвестная группа «Учёба». Есть: work («Работа»), personal («Личное»). Новую можно создать через "
              "add_group.");
  }
}

TEST(ArgumentReaders, ParseDeadline) {
  // Deadlines are read in the local zone, so it is fixed here to make the expected instants hold
  // on any machine.
  const ScopedTimeZone zone("Europe/Moscow");
  const Instant now = utc(2025, 6, 10, 11, 0);  // 14:00 in Moscow
  using Kind = DeadlineChange::Kind;
  // A number leaves the deadline as it is, while blank text and the clearing words remove it.
  // «завтра 15:00» is 15:00 in Moscow on 11 June, 12:00 UTC. Without a time the deadline is local
  // midnight at the start of 11 June, which is 21:00 UTC on 10 June, and hasTime stays false.
  struct Case {
    json::value deadline;  // null: the member is missing
    Kind kind;
    std::optional<Instant> date;
    bool hasTime;
  } cases[] = {
      {nullptr, Kind::keep, std::nullopt, false},
      {42, Kind::keep, std::nullopt, false},
      {"", Kind::clear, std::nullopt, false},
      {" \t ", Kind::clear, std::nullopt, false},
      {"Нет", Kind::clear, std::nullopt, false},
      {" none ", Kind::clear, std::nullopt, false},
      {"NULL", Kind::clear, std::nullopt, false},
      {"-", Kind::clear, std::nullopt, false},
      {"Без срока", Kind::clear, std::nullopt, false},
      {"завтра 15:00", Kind::set, utc(2025, 6, 11, 12, 0), true},
      {" ЗАВТРА ", Kind::set, utc(2025, 6, 10, 21, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(json::compact(c.deadline));
    json::object arguments;
    if (!c.deadline.is_null()) arguments["deadline"] = c.deadline;
    const DeadlineChange change = parseDeadline(arguments, now);
    EXPECT_EQ(change.kind, c.kind);
    EXPECT_EQ(iso(change.date()), iso(c.date));
    EXPECT_EQ(change.hasTime(), c.hasTime);
  }
}

TEST(ArgumentReaders, ParseDeadlineQuotesWhatItDidNotUnderstand) {
  // A clearing word counts only as the whole text, so «нет срока» is refused, and so is the
  // impossible hour 25. The third text shows that the message quotes the argument with its outer
  // blanks kept.
  for (const char* text : {"нет срока", "завтра 25:00", " в понедельнике "}) {
    try {
      parseDeadline({{"deadline", text}}, utc(2025, 6, 10, 11, 0));
      ADD_FAILURE() << text;
    } catch (const ToolError& e) {
      EXPECT_EQ(e.message(),
                std::string("Не понял срок «") + text + "». Примеры: «завтра», «2026-12-10 15:00», «10.12».");
    }
  }
}

}  // namespace
}  // namespace murvel
