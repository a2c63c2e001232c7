#include "tools/shared/SharedLookup.h"

#include "support/RemoteSamples.h"
#include "tools/ToolError.h"

#include <gtest/gtest.h>

namespace murvel {
namespace {

using testing::sampleTask;

RemoteTask task(const std::string& id, const std::string& title, const std::string& status = "pending",
                bool deleted = false) {
  RemoteTask t = sampleTask(id, title);
  t.status = status;
  t.deleted = deleted;
  return t;
}

// The id of the task found, or the error text.
std::string lookup(std::string_view ref, const std::vector<RemoteTask>& tasks) {
  try {
    return resolveShared(ref, tasks).id;
  } catch (const ToolError& e) {
    return e.message();
  }
}

TEST(SharedLookup, IdsTitlesAndTheirErrors) {
  const std::vector<RemoteTask> tasks = {
      task("AbCdEf123456", "Купить хлеб"),
      task("abcdef999999", "Купить молоко"),  // shares a 6-character start with the first
      task("zz11", "Отчёт abcde"),
      task("gone00000001", "Удалённая задача", "accepted", true),
      task("old000000001", "Полить цветы", "confirmed"),
      task("new000000001", "Полить цветы на балконе"),
      task("x1", "Позвонить маме"),
      task("x2", "Позвонить папе"),
  };
  struct Case {
    std::string_view ref;
    std::string_view expected;  // an id, or the error text
  };
  const Case cases[] = {
      // ref                      expected
      {"abcdef123456", "AbCdEf123456"},          // a whole id in another case
      {"ABCDEF123456", "AbCdEf123456"},
      {" \n abcdef1 \t", "AbCdEf123456"},        // 7 characters, trimmed
      {"ABCDEF", "AbCdEf123456"},                // 6 characters: the first id with that start wins
      {"abcdef99", "abcdef999999"},
      {"zz11", "zz11"},                          // shorter than 6, but the whole id
      {"abcde", "zz11"},                         // 5 characters never start an id: a title piece
      {"МОЛОКО", "abcdef999999"},
      {"полить", "new000000001"},                // the open one wins over its closed namesake
      {"gone00000001", "Общая задача «gone00000001» не найдена."},  // deleted: not even by id
      {"Удалённая", "Общая задача «Удалённая» не найдена."},
      {" Нет такой ", "Общая задача « Нет такой » не найдена."},   // quoted as received
      {"", "Общая задача «» не найдена."},
      {" \n", "Общая задача « \n» не найдена."},
      {"позвонить", "Нашлось несколько: [x1] Позвонить маме; [x2] Позвонить папе. Укажите id."},
      {"купить", "Нашлось несколько: [AbCdEf12] Купить хлеб; [abcdef99] Купить молоко. Укажите id."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    EXPECT_EQ(lookup(c.ref, tasks), c.expected);
  }
}

TEST(SharedLookup, SeveralClosedMatchesAreAmbiguousAndTheListStopsAtFive) {
  std::vector<RemoteTask> tasks = {task("c1", "Старое дело", "confirmed"), task("c2", "Старое дело 2", "declined")};
  EXPECT_EQ(lookup("старое", tasks), "Нашлось несколько: [c1] Старое дело; [c2] Старое дело 2. Укажите id.");

  tasks.clear();
  for (int i = 1; i <= 7; ++i) tasks.push_back(task("t" + std::to_string(i), "Дело " + std::to_string(i)));
  EXPECT_EQ(lookup("дело", tasks),
            "Нашлось несколько: [t1] Дело 1; [t2] Дело 2; [t3] Дело 3; [t4] Дело 4; [t5] Дело 5. Укажите id.");
}

}  // namespace
}  // namespace murvel
