// The group registry and the lookups of TaskList over it.
#include "core/model/TaskGroups.h"
#include "core/model/TaskList.h"

#include <gtest/gtest.h>

namespace murvel {
namespace {

// Gives each test the registry it sets, and the defaults back afterwards.
class TaskGroupsTest : public ::testing::Test {
 protected:
  // The registry is static state shared by the whole test program, so groups left behind by one
  // test would change the lookups of the next. GoogleTest runs TearDown even when an ASSERT has
  // ended the test early.
  void TearDown() override { TaskGroups::setCurrent(TaskGroups::defaults()); }
};

// The titles overlap on purpose: "Дом" is a prefix of "Домашние дела" and stands before it, so the
// rows using this set can tell an exact title from a prefix and show that registry order settles a
// tie.
const std::vector<TaskGroup> withStudyAndHome{
    {"work", "Работа", "briefcase.fill"},
    {"personal", "Личное", "heart.fill"},
    {"g7k2m", "Учёба", "book.fill"},
    {"d1", "Дом", "house.fill"},
    {"d2", "Домашние дела", "house.fill"},
    {"nfd", "Уче\u0308т", "folder.fill"},  // "Учёт" with a combining diaeresis: 4 characters, 5 code points
};
// Without "work" the word "работа" can only be found through the title of g1, which starts with
// it. An alias such as "рабочие", which begins no title here, must then give nothing.
const std::vector<TaskGroup> withoutWork{{"personal", "Личное", "heart.fill"},
                                         {"g1", "Работа над ошибками", "folder.fill"}};
const std::vector<TaskGroup> withoutPersonal{{"work", "Работа", "briefcase.fill"}, {"g2", "Домик", "house.fill"}};
// The untitled group stands first, so if an empty title counted as a prefix of the input, it would
// take "что угодно" before any other group was looked at.
const std::vector<TaskGroup> withUntitled{{"blank", "", "folder.fill"}, {"work", "Работа", "briefcase.fill"}};

// An exact title or id beats a prefix, and a prefix counts in both directions once it is long
// enough. With "домашние", d1 fits because the input starts with "Дом", and d2 because its title
// starts with the input; d1 stands earlier and wins. "домашние дела" equals the title of d2, so
// order no longer matters.
TEST_F(TaskGroupsTest, ParseTurnsWhatTheUserTypedIntoAGroupId) {
  struct Case {
    // Held by reference, so a row only names its registry; the vectors have to outlive the table.
    const std::vector<TaskGroup>& groups;
    std::string_view input;
    std::optional<std::string_view> expected;
  } cases[] = {
      // clang-format off
      // groups            input                      expected
      {TaskGroups::defaults(), "  Работа \n",        "work"},      // exact title, trimmed
      {TaskGroups::defaults(), "PERSONAL",           "personal"},  // exact id, any case
      {TaskGroups::defaults(), "работу",             "work"},      // aliases
      {TaskGroups::defaults(), "рабочие",            "work"},
      {TaskGroups::defaults(), "JOB",                "work"},
      {TaskGroups::defaults(), "личные",             "personal"},
      {TaskGroups::defaults(), "Home",               "personal"},
      {TaskGroups::defaults(), "private",            "personal"},
      {TaskGroups::defaults(), "рабо",               "work"},      // 4 characters: title prefix
      {TaskGroups::defaults(), "раб",                std::nullopt},  // 3 characters: too short
      {TaskGroups::defaults(), "jobs",               std::nullopt},
      {TaskGroups::defaults(), "",                   std::nullopt},
      {TaskGroups::defaults(), " \t\u3000\n",        std::nullopt},
      {withStudyAndHome,       "учёба",              "g7k2m"},
      {withStudyAndHome,       "G7K2M",              "g7k2m"},
      {withStudyAndHome,       "учёба по вторникам", "g7k2m"},     // starts with the title
      {withStudyAndHome,       "учё",                std::nullopt},
      {withStudyAndHome,       "учёб",               "g7k2m"},     // title starts with it
      {withStudyAndHome,       "домашние",           "d1"},        // the first group that fits wins
      {withStudyAndHome,       "дом и сад",          "d1"},
      {withStudyAndHome,       "домашние дела",      "d2"},        // but an exact title comes first
      {withStudyAndHome,       "уче\u0308",          std::nullopt},  // 3 characters, however many code points
      {withStudyAndHome,       "дом\u0301 и сад",    std::nullopt},  // "Дом" would end inside "м́"
      {TaskGroups::defaults(), "работ\u0301",        std::nullopt},  // and so would the alias "работ"
      {withoutWork,            "работа",             "g1"},        // no alias without the group
      {withoutWork,            "рабочие",            std::nullopt},
      {withoutWork,            "job",                std::nullopt},
      {withoutPersonal,        "home",               std::nullopt},
      {withoutPersonal,        "личное",             std::nullopt},
      {withoutPersonal,        "доми",               "g2"},
      {withUntitled,           "что угодно",         std::nullopt},  // an empty title is nobody's prefix
      {withUntitled,           "blank",              "blank"},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // parse receives the text alone and looks in the current registry, so the row's groups must be
    // in place before the call.
    TaskGroups::setCurrent(c.groups);
    const std::optional<TaskList> parsed = TaskList::parse(c.input);
    // Both outcomes become one optional string, so "no group" and "the wrong group" fail in the
    // same comparison.
    EXPECT_EQ(parsed ? std::optional<std::string>(parsed->rawValue) : std::nullopt, c.expected);
  }
}

TEST_F(TaskGroupsTest, LookupsByIdAreExact) {
  TaskGroups::setCurrent(withStudyAndHome);
  EXPECT_EQ(TaskGroups::group("work")->title, "Работа");
  // Case matters here, unlike in parse, where "PERSONAL" finds the group "personal".
  EXPECT_FALSE(TaskGroups::group("Work"));
  EXPECT_EQ(TaskList("g7k2m").title(), "Учёба");
  EXPECT_EQ(TaskList("g7k2m").symbol(), "book.fill");
  // A task may name a group that the registry doesn't have. Its title then falls back to the id
  // itself and its symbol to the plain folder.
  EXPECT_EQ(TaskList("gone").title(), "gone");
  EXPECT_EQ(TaskList("gone").symbol(), "folder.fill");
  const std::vector<TaskList> all = TaskList::allCases();
  // An ASSERT, because the loop below indexes the groups by positions of `all` and would run past
  // their end if there were more lists than groups.
  ASSERT_EQ(all.size(), withStudyAndHome.size());
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].rawValue, withStudyAndHome[i].id);
}

TEST_F(TaskGroupsTest, AnEmptyListStoresTheDefaults) {
  // Puts something other than the defaults in place first; otherwise the test would pass even if
  // setting an empty list did nothing.
  TaskGroups::setCurrent(withoutWork);
  TaskGroups::setCurrent({});
  EXPECT_EQ(TaskGroups::current(), TaskGroups::defaults());
  // Spelled out, since the check above compares the registry only with whatever defaults()
  // returns.
  EXPECT_EQ(TaskGroups::defaults(),
            (std::vector<TaskGroup>{{"work", "Работа", "briefcase.fill"}, {"personal", "Личное", "heart.fill"}}));
}

TEST_F(TaskGroupsTest, LegacyRebuildsGroupsFromTheTasks) {
  const auto tasks = [](std::initializer_list<const char*> lists) {
    std::vector<TaskItem> items;
    for (const char* list : lists) items.push_back({.list = TaskList(list)});
    return items;
  };
  // No tasks, or tasks only in the two standard groups, give the plain defaults, whatever the
  // order or repetition of the tasks.
  EXPECT_EQ(TaskGroups::legacy({}), TaskGroups::defaults());
  EXPECT_EQ(TaskGroups::legacy(tasks({"personal", "work", "work"})), TaskGroups::defaults());
  // "personal" appears although no task uses it, and "zeta" comes out once although two tasks do.
  // "Beta" before "alpha" shows a case-sensitive order. The two spellings of "é" stay separate
  // groups because their ids differ, and the decomposed one comes first although the input has it
  // last.
  EXPECT_EQ(TaskGroups::legacy(tasks({"zeta", "work", "varb", "alpha", "zeta", "Beta", "\u00e9", "e\u0301"})),
            (std::vector<TaskGroup>{
                {"work", "Работа", "briefcase.fill"},
                {"personal", "Личное", "heart.fill"},
                {"varb", "Варб", "person.fill"},
                {"Beta", "Beta", "folder.fill"},
                {"alpha", "alpha", "folder.fill"},
                {"zeta", "zeta", "folder.fill"},
                {"e\u0301", "e\u0301", "folder.fill"},  // the same as "é" once normalised
                {"\u00e9", "\u00e9", "folder.fill"},
            }));
  // legacy only returns a list. A registry different from the defaults shows that the call below
  // doesn't install its result.
  TaskGroups::setCurrent(withoutWork);
  TaskGroups::legacy(tasks({"x"}));
  EXPECT_EQ(TaskGroups::current(), withoutWork);
}

}  // namespace
}  // namespace murvel
