// The saved account: where it lives, the default server, and its file's life.
#include "core/remote/Account.h"
#include "support/RemoteSamples.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

namespace murvel {
namespace {

using testing::TempDir;

// Sets or unsets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // A null value unsets the variable, whereas an empty string sets it to empty.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string because the pointer from getenv may become invalid
    // once setenv changes the variable.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // An empty optional means the variable did not exist before, so it is removed again rather
    // than set to an empty string.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the string literals used here
  // do.
  const char* name_;
  std::optional<std::string> old_;
};

Account sampleAccount() { return Account{"https://murvel.example", "secret-token", testing::sampleUser()}; }

mode_t modeOf(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  // Drops the file type bits and keeps the permissions along with the setuid, setgid and sticky
  // bits.
  return st.st_mode & 07777;
}

TEST(Account, DefaultServerTakesTheVariableUnchanged) {
  {
    ScopedEnv env("MURVEL_SERVER", nullptr);
    // The build's choice: an HTTPS origin without a path.
    const std::string builtIn = Account::defaultServer();
    EXPECT_TRUE(builtIn.starts_with("https://")) << builtIn;
    EXPECT_EQ(builtIn.find('/', 8), std::string::npos) << builtIn;
  }
  // Neither blanks nor an empty value may be altered: a variable set to "" gives "", not the
  // built-in server.
  for (const char* value : {"", " https://x.example/ ", "http://127.0.0.1:8080"}) {
    ScopedEnv env("MURVEL_SERVER", value);
    EXPECT_EQ(Account::defaultServer(), value);
  }
}

TEST(Account, FileLivesInTheDataDirectory) {
  TempDir dir;
  // Declared after the directory, so the variable is restored before the directory goes away.
  ScopedEnv env("MURVEL_DATA_DIR", dir.path().c_str());
  EXPECT_EQ(Account::fileURL(), dir.path() / "account.json");

  const Account account = sampleAccount();
  account.save();
  EXPECT_EQ(Account::load(), account);
  Account::remove();
  EXPECT_FALSE(std::filesystem::exists(dir / "account.json"));
  Account::remove();  // nothing to remove: no failure either
  EXPECT_FALSE(Account::load());
}

TEST(Account, SaveWritesCompactJsonOnlyTheOwnerCanRead) {
  TempDir dir;
  testing::writeFile(dir / "account.json", "old");
  // The old file is readable by everyone, so the 0600 expected below shows that save does not
  // inherit the mode of the file it replaces.
  ASSERT_EQ(::chmod((dir / "account.json").c_str(), 0644), 0);

  sampleAccount().save(dir.path());
  EXPECT_EQ(modeOf(dir / "account.json"), 0600U);
  // Compares the exact bytes, which pins the member order, the lack of spaces and the unescaped
  // Cyrillic.
  EXPECT_EQ(testing::readFile(dir / "account.json"),
            R"({"server":"https://murvel.example","token":"secret-token","user":)"
            R"({"id":1,"username":"anna","display_name":"Анна 1","friend_id":"K7MQ-1001"}})");
  // Nothing else is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(Account, SaveDoesNotCreateTheDirectory) {
  TempDir dir;
  EXPECT_THROW(sampleAccount().save(dir / "missing"), std::system_error);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(Account, LoadGivesNothingForAnyDamageAndLeavesTheFileAlone) {
  TempDir dir;
  // The first case is a file that does not exist; damaged ones follow.
  EXPECT_FALSE(Account::load(dir.path()));
  // In turn: broken JSON, a missing user, a token of the wrong type, an array in place of the
  // object, and an empty file.
  for (const std::string& contents : {
           std::string("{not json"),
           std::string(R"({"server":"s","token":"t"})"),
           std::string(R"({"server":"s","token":7,"user":{"id":1,"username":"a","display_name":"A","friend_id":"F"}})"),
           std::string(R"([])"),
           std::string(""),
       }) {
    SCOPED_TRACE(contents);
    testing::writeFile(dir / "account.json", contents);
    EXPECT_FALSE(Account::load(dir.path()));
    // A failed load must not delete or rewrite the file.
    EXPECT_EQ(testing::readFile(dir / "account.json"), contents);
  }
  std::filesystem::remove(dir / "account.json");
  std::filesystem::create_directory(dir / "account.json");  // unreadable as a file
  EXPECT_FALSE(Account::load(dir.path()));
}

TEST(Account, LoadIgnoresUnknownMembers) {
  TempDir dir;
  // One unknown member sits at the top level and one inside the user, since both objects have to
  // tolerate them.
  testing::writeFile(dir / "account.json",
                     R"({"server":"s","token":"t","extra":null,"user":{"id":1,"username":"a","display_name":"A",)"
                     R"("friend_id":"F","avatar":"x"}})");
  const auto account = Account::load(dir.path());
  ASSERT_TRUE(account);
  EXPECT_EQ(account->user.friend_id, "F");
}

}  // namespace
}  // namespace murvel
