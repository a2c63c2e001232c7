// The task file's bytes: the exact written form and the strict reading rules.
#include "core/model/TaskFileCodec.h"
#include "core/text/JsonParse.h"
#include "core/text/JsonWriters.h"
#include "support/ReferenceTaskFileDecoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>

namespace murvel {
namespace {

using namespace std::chrono;

// The text must be a valid date, as the parsed result is dereferenced without a check. Fractions
// come in through extra, so that a test can hold an instant finer than the file's whole seconds.
Instant at(std::string_view iso, milliseconds extra = {}) { return *parseIso8601(iso) + extra; }

// Two tasks (one with every member, one with the fewest) and three groups; the instants carry
// fractions of a second that the file drops.
TaskFile sample() {
  // The second task sets no completedAt, deadline or deadlineHasTime, and the written form must
  // leave those members out rather than write null. Its list is the id of the third group.
  return TaskFile{
      .version = 2,
      .tasks = {{.id = "k3mf",
                 .title = "Купить хлеб/молоко",
                 .notes = "2 шт.\nв «Ашане» \"свежий\"",
                 .list = TaskList::work,
                 .isDone = true,
                 .createdAt = at("2025-03-01T09:30:00Z", 750ms),
                 .updatedAt = at("2025-03-02T10:00:00Z"),
                 .completedAt = at("2025-03-02T10:00:00Z", 1ms),
                 .deadline = at("2025-03-05T15:00:00Z", 250ms),
                 .deadlineHasTime = false},
                {.id = "a2b3",
                 .title = "Позвонить 🙂",
                 .notes = "",
                 .list = TaskList("g7k2m"),
                 .isDone = false,
                 .createdAt = at("2025-01-31T23:59:59Z"),
                 .updatedAt = at("2025-02-01T00:00:00Z")}},
      .groups = std::vector<TaskGroup>{{"work", "Работа", "briefcase.fill"},
                                       {"personal", "Личное", "heart.fill"},
                                       {"g7k2m", "Учёба", "book.fill"}},
  };
}

// Members stand in alphabetical order at each level, whatever the order of the struct's fields: a
// group is built as id, title, symbol but written as id, symbol, title. The slash in a title is
// not escaped, and no line break follows the last brace. The literal is raw, so \n and \" in the
// notes are the two-character JSON escapes as they stand in the file.
constexpr std::string_view golden = R"({
  "groups" : [
    {
      "id" : "work",
      "symbol" : "briefcase.fill",
      "title" : "Работа"
    },
    {
      "id" : "personal",
      "symbol" : "heart.fill",
      "title" : "Личное"
    },
    {
      "id" : "g7k2m",
      "symbol" : "book.fill",
      "title" : "Учёба"
    }
  ],
  "tasks" : [
    {
      "completedAt" : "2025-03-02T10:00:00Z",
      "createdAt" : "2025-03-01T09:30:00Z",
      "deadline" : "2025-03-05T15:00:00Z",
      "deadlineHasTime" : false,
      "id" : "k3mf",
      "isDone" : true,
      "list" : "work",
      "notes" : "2 шт.\nв «Ашане» \"свежий\"",
      "title" : "Купить хлеб/молоко",
      "updatedAt" : "2025-03-02T10:00:00Z"
    },
    {
      "createdAt" : "2025-01-31T23:59:59Z",
      "id" : "a2b3",
      "isDone" : false,
      "list" : "g7k2m",
      "notes" : "",
      "title" : "Позвонить 🙂",
      "updatedAt" : "2025-02-01T00:00:00Z"
    }
  ],
  "version" : 2
})";

TEST(TaskFileCodec, WritesTheGoldenFileAndReadsItBackTruncatedToSeconds) {
  EXPECT_EQ(encodeTaskFile(sample()), golden);

  // Reading cannot give back the fractions, so the expected value is the sample with each instant
  // floored: a deadline at 15:00:00.250 is read as 15:00:00.
  TaskFile expected = sample();
  for (TaskItem& task : expected.tasks) {
    for (Instant* instant : {&task.createdAt, &task.updatedAt}) *instant = floor<seconds>(*instant);
    // The loop goes over pointers to the optionals, so the change lands in the task itself. An
    // empty one must stay empty and must not be dereferenced.
    for (std::optional<Instant>* instant : {&task.completedAt, &task.deadline}) {
      if (*instant) **instant = floor<seconds>(**instant);
    }
  }
  EXPECT_EQ(decodeTaskFile(golden), expected);
  // An empty optional means that the readers found nothing to disagree about; the same check
  // follows each text decoded in the tests below.
  EXPECT_EQ(testing::taskFileReadersDisagree(golden), std::nullopt);
}

// Groups that are not set leave no member behind, while an empty task list is still written as [].
// Groups that are set but empty are another case, written as [] in the next test.
TEST(TaskFileCodec, LeavesOutAbsentGroups) {
  EXPECT_EQ(encodeTaskFile(TaskFile{}), "{\n  \"tasks\" : [],\n  \"version\" : 2\n}");
}

// Strings take JSON escapes only where JSON requires them (U+007F, U+2028 and the rest of
// non-ASCII are written as they are); bytes that are not UTF-8, possible only in text from
// outside the reader, become U+FFFD. The dates are the edges of what the file can hold.
TEST(TaskFileCodec, EscapesStringsAndRepairsInvalidUtf8) {
  // Each bad byte becomes its own U+FFFD. \xFF\xC3 gives two, as the \xC3 is a lead byte with a
  // space after it; \xED\xA0\x80, an encoded surrogate, gives three; \xC0\xAF, an overlong slash,
  // gives two. The deadline lies one second before the Unix epoch, so its count of seconds is
  // negative.
  const TaskFile file{
      .version = 7,
      .tasks = {{.id = "q\"b\\s/",
                 .title = "ctl \x01\x08\x09\x0a\x0c\x0d\x1f\x7f end",
                 .notes = "sep \u2028 para \u2029 emoji \U0001F600 bad \xFF\xC3 x \xED\xA0\x80 end",
                 .list = TaskList("\xC0\xAF"),
                 .isDone = false,
                 .createdAt = at("0000-01-01T00:00:00Z"),
                 .updatedAt = at("9999-12-31T23:59:59Z"),
                 .deadline = at("1969-12-31T23:59:59Z"),
                 .deadlineHasTime = true}},
      .groups = std::vector<TaskGroup>{},
  };
  EXPECT_EQ(encodeTaskFile(file),
            "{\n"
            "  \"groups\" : [],\n"
            "  \"tasks\" : [\n"
            "    {\n"
            "      \"createdAt\" : \"0000-01-01T00:00:00Z\",\n"
            "      \"deadline\" : \"1969-12-31T23:59:59Z\",\n"
            "      \"deadlineHasTime\" : true,\n"
            "      \"id\" : \"q\\\"b\\\\s/\",\n"
            "      \"isDone\" : false,\n"
            "      \"list\" : \"\uFFFD\uFFFD\",\n"
            "      \"notes\" : \"sep \u2028 para \u2029 emoji \U0001F600 bad \uFFFD\uFFFD x \uFFFD\uFFFD\uFFFD end\",\n"
            "      \"title\" : \"ctl \\u0001\\b\\t\\n\\f\\r\\u001f\x7f end\",\n"
            "      \"updatedAt\" : \"9999-12-31T23:59:59Z\"\n"
            "    }\n"
            "  ],\n"
            "  \"version\" : 7\n"
            "}");
}

// A task object in which one member can be replaced or removed.
std::string fileWithTask(std::string_view member, std::string_view value) {
  // These seven members are the ones a task cannot do without. The optional completedAt, deadline
  // and deadlineHasTime are absent, so naming one of them adds it instead of replacing it.
  json::object task{{"createdAt", "2025-03-01T09:30:00Z"},
                    {"id", "k3mf"},
                    {"isDone", false},
                    {"list", "work"},
                    {"notes", "n"},
                    {"title", "t"},
                    {"updatedAt", "2025-03-01T09:30:00Z"}};
  // An empty value means removal. Any other value is JSON text and not a plain string: a string
  // brings its own quotes, and null is given as the word null.
  if (value.empty()) {
    task.erase(member);
  } else {
    // Indexing inserts a member that is not there yet, which is how a case adds an unknown one
    // such as priority.
    task[member] = json::parse(value);
  }
  return json::compact(json::object{{"version", 2}, {"tasks", json::array{task}}});
}

// A flaw of shape is reported with the path to it, such as groups[1].title, and a flaw of the JSON
// itself without one. Bytes that are not UTF-8 are a syntax error here, although the writer
// repairs them. A version of 1e400 fails as a number, being beyond a double, while 9.3e18 is a
// good number that does not fit a 64-bit integer. The reading order puts version before tasks and
// id before a task's other members, so a task {} is reported for its id.
TEST(TaskFileCodec, AnyFlawMakesTheWholeFileUnreadable) {
  // Ten thousand arrays inside the document's object make 10,001 levels, one more than the limit.
  // The accepting test below has 9,999 arrays and so reaches the limit exactly.
  const std::string tooDeep = R"({"version":2,"tasks":[],"x":)" + std::string(10000, '[') + std::string(10000, ']') + "}";
  struct Case {
    std::string text;
    std::string_view error;  // DecodeError's whole message
  } cases[] = {
      {"", "incomplete JSON"},
      {"{\"version\":2,\"tasks\":[]", "incomplete JSON"},
      {"{\"version\":2,\"tasks\":[],\"notes\":\"\xFF\"}", "syntax error"},
      {"{\"version\":2,\"tasks\":[]} {}", "extra data"},
      {"{\"version\":1e400,\"tasks\":[]}", "number out of range"},
      {tooDeep, "too deep"},
      // A syntax error wins over any flaw of shape before it.
      {R"({"version":"x","tasks":[7],"groups":5,})", "syntax error"},
      {"5", "document: expected object, found number"},
      {"[]", "document: expected object, found array"},
      {R"({"tasks":[]})", "version: missing"},
      {R"({"version":null,"tasks":[]})", "version: null"},
      {R"({"version":"2","tasks":[]})", "version: expected integer, found string"},
      {R"({"version":2.5,"tasks":[]})", "version: expected integer, found number"},
      {R"({"version":9223372036854775808,"tasks":[]})", "version: expected integer, found number"},
      {R"({"version":9.3e18,"tasks":[]})", "version: expected integer, found number"},
      {R"({"version":123456789012345678901234567890,"tasks":[]})", "version: expected integer, found number"},
      {R"({"version":2})", "tasks: missing"},
      {R"({"version":2,"tasks":{}})", "tasks: expected array, found object"},
      {R"({"version":2,"tasks":[7]})", "tasks[0]: expected object, found number"},
      {R"({"version":2,"tasks":[],"groups":{}})", "groups: expected array, found object"},
      {R"({"version":2,"tasks":[],"groups":[{"id":"a","title":"A"}]})", "groups[0].symbol: missing"},
      {R"({"version":2,"tasks":[],"groups":[{"id":"a","title":"A","symbol":"s"},{"id":"b","title":null,"symbol":"s"}]})",
       "groups[1].title: null"},
      {fileWithTask("notes", ""), "tasks[0].notes: missing"},
      {fileWithTask("id", "null"), "tasks[0].id: null"},
      {fileWithTask("list", R"({"rawValue":"work"})"), "tasks[0].list: expected string, found object"},
      {fileWithTask("isDone", "0"), "tasks[0].isDone: expected boolean, found number"},
      {fileWithTask("title", "5"), "tasks[0].title: expected string, found number"},
      {fileWithTask("createdAt", R"("2025-03-01")"), R"(tasks[0].createdAt: expected an ISO 8601 date, found "2025-03-01")"},
      {fileWithTask("updatedAt", R"("2025-03-01T09:30:00.500Z")"),
       R"(tasks[0].updatedAt: expected an ISO 8601 date, found "2025-03-01T09:30:00.500Z")"},
      {fileWithTask("updatedAt", "1740821400"), "tasks[0].updatedAt: expected string, found number"},
      {fileWithTask("deadline", R"("2025-02-30T09:30:00Z")"),
       R"(tasks[0].deadline: expected an ISO 8601 date, found "2025-02-30T09:30:00Z")"},
      {fileWithTask("completedAt", R"("yesterday")"), R"(tasks[0].completedAt: expected an ISO 8601 date, found "yesterday")"},
      {fileWithTask("completedAt", "[]"), "tasks[0].completedAt: expected string, found array"},
      {fileWithTask("deadlineHasTime", R"("true")"), "tasks[0].deadlineHasTime: expected boolean, found string"},
      // Several flaws: the first member in reading order is named, and the first bad task.
      {R"({"version":2,"tasks":[{"title":5,"isDone":0}]})", "tasks[0].id: missing"},
      {R"({"tasks":[7]})", "version: missing"},
      {R"({"version":2,"tasks":[{},7]})", "tasks[0].id: missing"},
  };
  for (const Case& c : cases) {
    // Keeps the trace readable, as the text that is too deep runs to more than 20,000 characters.
    // An empty text is fine here, since a substring may start at its end.
    SCOPED_TRACE(c.text.substr(0, 200));
    try {
      decodeTaskFile(c.text);
      // Without this line a text that is read by mistake would pass, because the message is
      // compared only in the handler. The failure does not end the loop, so the remaining cases
      // still run.
      ADD_FAILURE() << "read without error";
    } catch (const json::DecodeError& e) {
      EXPECT_EQ(std::string_view(e.what()), c.error);
    }
    // Stands after the handler so that it also covers the refused texts.
    EXPECT_EQ(testing::taskFileReadersDisagree(c.text), std::nullopt);
  }
}

// A version may be written in any form whose value is a whole number within 64 bits: 3.0 gives 3
// and -1e3 gives -1000, where 2.5 was refused above. Null groups count as absent, but an empty
// array is kept as an empty list. A date with an offset is turned into UTC, so 15:00 at +03:00
// equals 12:00Z.
TEST(TaskFileCodec, AcceptsWhatTheFormatAllows) {
  // Returns a copy of the first task; at() throws when there is none, so a file read without its
  // task fails the test instead of reading past the end.
  const auto task = [](const TaskFile& f) { return f.tasks.at(0); };
  std::string longText, longEscaped;
  // Both strings spell the same text. One round adds five bytes to the plain form and ten to the
  // escaped one, which ends up 50,000 bytes long with an escape in every round.
  for (int i = 0; i < 5000; ++i) {
    longText += "ab\"ц";
    longEscaped += R"(ab\"\u0446)";
  }
  // Each case brings its own check, because most of them look at just one member of the result.
  // Some checks capture the helper and the long text by reference, so they must not outlive this
  // test.
  struct Case {
    std::string text;
    std::function<void(const TaskFile&)> check;
  } cases[] = {
      {R"({"version":2,"tasks":[]})", [](const TaskFile& f) { EXPECT_FALSE(f.groups); }},
      {R"({"version":2,"tasks":[],"groups":null})", [](const TaskFile& f) { EXPECT_FALSE(f.groups); }},
      {R"({"version":2,"tasks":[],"groups":[]})",
       [](const TaskFile& f) { EXPECT_EQ(f.groups, std::vector<TaskGroup>{}); }},
      {R"({"version":1,"tasks":[]})", [](const TaskFile& f) { EXPECT_EQ(f.version, 1); }},
      {R"({"version":3.0,"tasks":[]})", [](const TaskFile& f) { EXPECT_EQ(f.version, 3); }},
      {R"({"version":-1e3,"tasks":[]})", [](const TaskFile& f) { EXPECT_EQ(f.version, -1000); }},
      {R"({"version":9223372036854775807,"tasks":[]})",
       [](const TaskFile& f) { EXPECT_EQ(f.version, std::numeric_limits<std::int64_t>::max()); }},
      {R"({"version":-9223372036854775808,"tasks":[]})",
       [](const TaskFile& f) { EXPECT_EQ(f.version, std::numeric_limits<std::int64_t>::min()); }},
      // A repeated member counts once, with its last value, whatever the earlier ones held.
      {R"({"version":"x","tasks":[7],"version":1,"tasks":[],"groups":{},"groups":null})",
       [](const TaskFile& f) {
         // The first version and the first tasks would each be refused if they stood alone, so
         // values may be judged only once the last one is known. Groups end as null and therefore
         // count as absent.
         EXPECT_EQ(f.version, 1);
         EXPECT_TRUE(f.tasks.empty());
         EXPECT_FALSE(f.groups);
       }},
      {R"({"version":2,"tasks":[{"id":5,"id":"k","title":"a","notes":"","list":"work","isDone":true,"title":"b",)"
       R"("createdAt":"2025-03-01T09:30:00Z","updatedAt":"2025-03-01T09:30:00Z","deadline":"x","deadline":null}]})",
       [&](const TaskFile& f) {
         // The same rule holds inside a task: the number given first as id and the bad date given
         // first as deadline do no harm, and the final null leaves the task without a deadline.
         EXPECT_EQ(task(f).id, "k");
         EXPECT_EQ(task(f).title, "b");
         EXPECT_FALSE(task(f).deadline);
       }},
      // Nesting up to 10,000 levels, the document's own object included.
      {R"({"version":2,"tasks":[],"x":)" + std::string(9999, '[') + std::string(9999, ']') + "}",
       [](const TaskFile& f) { EXPECT_TRUE(f.tasks.empty()); }},
      {R"({"version":2,"tasks":[],"extra":{"x":[1],"tasks":[7],"version":"x"},"groups":[{"id":"a","title":"A","symbol":"","color":1}]})",
       [](const TaskFile& f) {
         // The version and tasks nested in extra must not be taken for the document's own. The
         // unknown color is skipped, and an empty symbol is a valid value, unlike a missing one.
         EXPECT_EQ(f.groups, (std::vector<TaskGroup>{{"a", "A", ""}}));
       }},
      // Escaped names count as their text; a long string with escapes arrives in pieces; numbers
      // too large for 64 bits are read as doubles, which matters only where an integer is due.
      {R"({"version":2,"tasks":[],"x":123456789012345678901234567890,"gro\u0075ps":[{"id":"a","symbol":"s","title":")" +
           longEscaped + R"("}]})",
       [&](const TaskFile& f) { EXPECT_EQ(f.groups, (std::vector<TaskGroup>{{"a", longText, "s"}})); }},
      {fileWithTask("priority", "3"), [&](const TaskFile& f) { EXPECT_EQ(task(f).title, "t"); }},
      {fileWithTask("deadline", R"("2025-03-05T15:00:00+03:00")"),
       [&](const TaskFile& f) { EXPECT_EQ(task(f).deadline, at("2025-03-05T12:00:00Z")); }},
      {fileWithTask("completedAt", "null"), [&](const TaskFile& f) { EXPECT_FALSE(task(f).completedAt); }},
      {fileWithTask("deadlineHasTime", "null"), [&](const TaskFile& f) { EXPECT_FALSE(task(f).deadlineHasTime); }},
      // Kept as found, although the operations never write it so.
      {fileWithTask("deadlineHasTime", "true"),
       [&](const TaskFile& f) {
         EXPECT_FALSE(task(f).deadline);
         EXPECT_EQ(task(f).deadlineHasTime, true);
       }},
      {fileWithTask("list", R"("nowhere")"), [&](const TaskFile& f) { EXPECT_EQ(task(f).list, TaskList("nowhere")); }},
  };
  // Nothing is caught in this loop: a DecodeError would leave the test body, and the framework
  // reports that as a failure, with the trace to tell which text it was.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 200));
    c.check(decodeTaskFile(c.text));
    EXPECT_EQ(testing::taskFileReadersDisagree(c.text), std::nullopt);
  }
}

}  // namespace
}  // namespace murvel
