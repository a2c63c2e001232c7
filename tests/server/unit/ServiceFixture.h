// A service on a temporary data folder, driven through the Api seam as the HTTP layer drives it,
// with helpers that set up people, friendships and tasks and take a full picture of the data.
// With MURVEL_TEST_STORE=postgresql every test gets a fresh database of the binary's throwaway
// PostgreSQL cluster instead of the folder's SQLite file; the tests themselves are the same.
#pragma once

#include "core/remote/RemoteRecords.h"
#include "core/text/JsonParse.h"
#include "server/service/Api.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace murvel::server::testing {

struct Reply {
  unsigned status = 0;
  std::string body;
  json::value json() const { return json::parse(body); }
  std::string error() const;  // the "error" member
};

struct Person {
  std::string token;
  RemoteUser user;
};

class ServiceFixture : public ::testing::Test {
 protected:
  ServiceFixture();

  /// Closes the service and opens it again on the same folder (and database).
  void reopen();
  ApiOptions options() const;
  bool onPostgres() const { return !database_.empty(); }
  /// Every byte the service keeps: the data folder's files, and on PostgreSQL every row of the
  /// database as text.
  std::string everythingStored() const;
  /// The attachment contents kept: the committed files of the data folder on SQLite; on
  /// PostgreSQL the ids of the rows whose large object exists, and "orphan <oid>" for every large
  /// object no row names.
  std::set<std::string> storedContents() const;
  /// Where uploads are streamed to before they are stored: the attachments folder on SQLite, the
  /// spool folder on PostgreSQL.
  std::filesystem::path uploadFolder() const;

  Reply call(const std::string& method, const std::string& target, const std::string& token = "",
             const std::string& body = "", const std::string& peer = "127.0.0.1");
  /// call() that must answer 2xx; returns the reply body as JSON.
  json::value ok(const std::string& method, const std::string& target, const std::string& token = "",
                 const json::object& body = {});

  Person registerPerson(const std::string& username, const std::string& password = "correct horse");
  /// Two people as active friends, each allowing the other's tasks.
  void befriend(const Person& a, const Person& b);
  RemoteTask createTask(const Person& from, const Person& to, const std::string& title = "Купить хлеб");
  RemoteTask action(const Person& who, const std::string& taskId, const std::string& action,
                    const std::string& comment = "");
  /// Uploads `content` as `name` through the transfer calls.
  RemoteAttachment attach(const Person& who, const std::string& taskId, const std::string& name,
                          const std::string& content);

  SyncResponse sync(const Person& who, std::int64_t after = 0);
  /// Everything the people can see (their syncs and the full tasks with history), and the
  /// sequence number: equal pictures mean nothing changed.
  std::string picture(std::initializer_list<const Person*> people);

  murvel::testing::TempDir dir_;
  std::string database_;  // the PostgreSQL database's URL, or empty for SQLite
  std::unique_ptr<Api> api_;

 private:
  void open();
};

/// Alice and Bob as friends, with one task from Alice to Bob.
class FriendsWithTask : public ServiceFixture {
 protected:
  void SetUp() override {
    alice = registerPerson("alice");
    bob = registerPerson("bob");
    befriend(alice, bob);
    task = createTask(alice, bob).id;
  }
  Person alice, bob;
  std::string task;
};

}  // namespace murvel::server::testing
