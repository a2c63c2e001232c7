// User names: look-alikes of a taken name are refused or found to be the same name, names with
// hidden characters are refused, a person signs in under any spelling of their name, and a
// database from before these rules keeps every account, look-alike names included.
#include "ServiceFixture.h"

#include "core/text/JsonWriters.h"
#include "server/service/UserName.h"
#include "server/store/Pg.h"

#include <sqlite3.h>

namespace murvel::server::testing {
namespace {

class UserNames : public ServiceFixture {
 protected:
  Reply registerAs(const std::string& name) {
    const json::object body{{"invite", api_->makeInvite(1)},
                            {"username", name},
                            {"display_name", ""},
                            {"password", "correct horse"},
                            {"device", "d"}};
    return call("POST", "/register", "", json::compact(body));
  }

  Reply login(const std::string& name, const std::string& password = "correct horse",
              const std::string& peer = "127.0.0.1") {
    const json::object body{{"username", name}, {"password", password}, {"device", "d"}};
    return call("POST", "/login", "", json::compact(body), peer);
  }

  std::int64_t signedInAs(const std::string& name) {
    const Reply r = login(name);
    if (r.status != 200) {
      ADD_FAILURE() << name << ": " << r.status << " " << r.body;
      return 0;
    }
    return fromJson<AuthResponse>(r.json()).user.id;
  }
};

enum class Outcome { accepted, hidden, taken, lookAlike };

TEST_F(UserNames, LookAlikesOfATakenNameAreRefusedAndOtherScriptsStayDistinct) {
  registerPerson("anna");
  registerPerson("Straße");
  struct Case {
    const char* name;
    Outcome outcome;
  };
  const Case cases[] = {
      // name                        outcome
      {"anna\u200b",                 Outcome::hidden},     // zero width space
      {"\u202eanna",                 Outcome::hidden},     // right-to-left override
      {"an\u200dna",                 Outcome::hidden},     // zero width joiner
      {"ann\u00ada",                 Outcome::hidden},     // soft hyphen
      {"anna\ufe0f",                 Outcome::hidden},     // variation selector
      {"anna\u2067",                 Outcome::hidden},     // right-to-left isolate
      {"\u061canna",                 Outcome::hidden},     // Arabic letter mark
      {"anna\u200e",                 Outcome::hidden},     // left-to-right mark
      {"ann\x01" "a",                Outcome::hidden},     // control character
      {"anna\u2028b",                Outcome::hidden},     // line separator
      {"anna\ue000",                 Outcome::hidden},     // private use
      {"anna\u0378",                 Outcome::hidden},     // unassigned
      {"ANNA",                       Outcome::taken},
      {"Anna",                       Outcome::taken},
      {"\uff21\uff2e\uff2e\uff21",   Outcome::taken},      // full-width ＡＮＮＡ
      {"STRASSE",                    Outcome::taken},
      {"strasse",                    Outcome::taken},
      {"\u0430nna",                  Outcome::lookAlike},  // Cyrillic а
      {"\u0410nna",                  Outcome::lookAlike},  // Cyrillic А
      {"\u0410\u043d\u043d\u0430",   Outcome::accepted},   // Анна: another script, another name
      {"\u0410\u043d\u043d\u0430 ",  Outcome::taken},      // …taken by the row before
      {"Борис",                      Outcome::accepted},
      {"boris",                      Outcome::accepted},
      {"anna smith",                 Outcome::accepted},
      {"Zoë",                        Outcome::accepted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply r = registerAs(c.name);
    switch (c.outcome) {
      case Outcome::accepted:
        EXPECT_EQ(r.status, 201u) << r.body;
        break;
      case Outcome::hidden:
        EXPECT_EQ(r.status, 400u) << r.body;
        EXPECT_NE(r.error().find("невидимые"), std::string::npos) << r.error();
        break;
      case Outcome::taken:
        EXPECT_EQ(r.status, 409u) << r.body;
        EXPECT_EQ(r.error(), "Это имя пользователя уже занято");
        break;
      case Outcome::lookAlike:
        EXPECT_EQ(r.status, 409u) << r.body;
        EXPECT_NE(r.error().find("похоже"), std::string::npos) << r.error();
        break;
    }
  }
}

TEST(UserName, KeysAndSkeletons) {
  EXPECT_EQ(usernameKey("\uff21\uff2e\uff2e\uff21"), "anna");
  EXPECT_EQ(usernameKey("Straße"), "strasse");
  EXPECT_EQ(usernameKey("Анна"), "анна");
  EXPECT_EQ(usernameSkeleton(usernameKey("\u0430nna")), usernameSkeleton("anna"));
  EXPECT_NE(usernameSkeleton(usernameKey("Анна")), usernameSkeleton("anna"));
  // Invalid UTF-8 has a key all the same: a sign-in may send anything.
  EXPECT_EQ(usernameKey("a\xff"), "a\uFFFD");
}

TEST_F(UserNames, AnySpellingSignsInAndFailuresOfAllSpellingsCountAsOne) {
  const std::int64_t anna = registerPerson("Anna").user.id;
  const std::int64_t strasse = registerPerson("Straße").user.id;
  for (const char* typed : {"anna", "ANNA", " anna ", "\uff41\uff4e\uff4e\uff41"}) EXPECT_EQ(signedInAs(typed), anna);
  EXPECT_EQ(signedInAs("STRASSE"), strasse);

  for (const char* typed : {"anna", "ANNA", "Anna", "\uff21\uff2e\uff2e\uff21", "aNNa"}) {
    EXPECT_EQ(login(typed, "wrong horse", "10.0.0.1").status, 401u);
  }
  EXPECT_EQ(login("anna", "correct horse", "10.0.0.1").status, 429u);
  EXPECT_EQ(login("Straße", "correct horse", "10.0.0.1").status, 200u);
}

TEST_F(UserNames, TheOperatorDeletesByAnySpelling) {
  registerPerson("Straße");
  EXPECT_TRUE(api_->deleteUser("STRASSE"));
  EXPECT_FALSE(api_->deleteUser("strasse"));
  EXPECT_EQ(registerAs("strasse").status, 201u);  // the name is free again
}

// A database of the version before names were compared by their folded key, in which names
// that are one name now were distinct.
constexpr int versionBeforeNameKeys = 3;

TEST_F(UserNames, AnOlderDatabaseKeepsEveryAccountWhoseNamesNowCollide) {
  const Person anna = registerPerson("anna");
  const Person boris = registerPerson("boris");
  const Person vera = registerPerson("vera");
  const Person gleb = registerPerson("gleb");
  befriend(anna, boris);
  createTask(anna, boris);
  ASSERT_TRUE(api_->deleteUser(registerPerson("gone1").user.username));
  ASSERT_TRUE(api_->deleteUser(registerPerson("gone2").user.username));
  api_.reset();

  // As the older version kept them: the key was the name in NFC and lower case. Vera, older
  // than Gleb, takes the key Gleb had ("strasse").
  const std::string rename =
      "UPDATE users SET username = 'ＡＮＮＡ', username_key = 'ａｎｎａ' WHERE id = " + std::to_string(boris.user.id) +
      "; UPDATE users SET username = 'Straße', username_key = 'straße' WHERE id = " + std::to_string(vera.user.id) +
      "; UPDATE users SET username = 'strasse', username_key = 'strasse' WHERE id = " +
      std::to_string(gleb.user.id) + ";";
  if (onPostgres()) {
    pg::Connection(database_).exec(("ALTER TABLE users DROP COLUMN username_skeleton; DROP INDEX users_username; " +
                                    rename + "UPDATE schema_version SET version = " +
                                    std::to_string(versionBeforeNameKeys))
                                       .c_str());
  } else {
    const auto file = dir_.path() / "data" / "murvel.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    const std::string sql = "DROP INDEX users_username; DROP INDEX users_skeleton; "
                            "ALTER TABLE users DROP COLUMN username_skeleton; " +
                            rename + "PRAGMA user_version = " + std::to_string(versionBeforeNameKeys);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }
  api_ = Api::open(options());

  // Typed exactly, each name signs in as its own account; typed otherwise, as the older one.
  EXPECT_EQ(signedInAs("anna"), anna.user.id);
  EXPECT_EQ(signedInAs("ＡＮＮＡ"), boris.user.id);
  EXPECT_EQ(signedInAs("Anna"), anna.user.id);
  EXPECT_EQ(signedInAs("Straße"), vera.user.id);
  EXPECT_EQ(signedInAs("strasse"), gleb.user.id);
  EXPECT_EQ(signedInAs("STRASSE"), vera.user.id);
  // Nothing of theirs was lost: sessions, friendships and tasks.
  EXPECT_EQ(sync(boris).tasks.size(), 1u);
  EXPECT_EQ(sync(anna).contacts.size(), 1u);
  // No new account joins them, and the deleted names are free.
  EXPECT_EQ(registerAs("ANNA").status, 409u);
  EXPECT_EQ(registerAs("sTrasse").status, 409u);
  EXPECT_EQ(registerAs("\u0430nna").status, 409u);
  EXPECT_EQ(registerAs("gone1").status, 201u);
  EXPECT_EQ(registerAs("Gone2").status, 201u);
}

TEST(UserName, StoredNamesSharingAKeyAreAllKeptTheOldestTakesIt) {
  const auto keys = storedNameKeys({{7, "ＡＮＮＡ"}, {3, "anna"}, {5, ""}, {9, "Anna"}, {4, "vera"}});
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0].id, 3);
  EXPECT_EQ(keys[0].key, "anna");
  EXPECT_EQ(keys[1].key, "vera");
  EXPECT_EQ(keys[2].key, "anna\x1f" "7");
  EXPECT_EQ(keys[3].key, "anna\x1f" "9");
  EXPECT_EQ(keys[2].skeleton, keys[0].skeleton);
}

}  // namespace
}  // namespace murvel::server::testing
