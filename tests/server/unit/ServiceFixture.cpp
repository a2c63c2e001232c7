/*
 * Runs the service inside the test process, on a temporary folder and, when the tests are set to
 * PostgreSQL, on a database of its own. The constructor opens it, and after that the helpers go
 * through `api_`: most of them by ok(), which builds on call() and demands success, while attach()
 * uses the separate upload calls. `database_` picks the engine: empty means SQLite, and it has to
 * be set before options() is read. everythingStored() and storedContents() go round the service
 * and read the disk and the database directly.
 */
#include "ServiceFixture.h"

#include "PgCluster.h"

#include "core/text/JsonParse.h"
#include "core/text/JsonWriters.h"
#include "server/store/Pg.h"
#include "server/store/PgStore.h"
#include "support/TempDir.h"

#include <sodium.h>

namespace murvel::server::testing {

// A body that is not a JSON object with an "error" member comes back in angle brackets, so a
// comparison with an expected text fails and shows what was really sent.
std::string Reply::error() const {
  const auto v = json::tryParse(body);
  if (!v || !v->is_object() || !v->as_object().contains("error")) return "<no error member: " + body + ">";
  return std::string(v->as_object().at("error").as_string());
}

// The work sits in open() because GTEST_SKIP returns from the function it stands in with an
// expression, which a constructor may not do. Opening here has `api_` ready before a derived
// SetUp() registers people.
ServiceFixture::ServiceFixture() { open(); }

void ServiceFixture::open() {
  if (murvel::testing::serviceTestsOnPostgres()) {
    std::string whyNot;
    murvel::testing::PgCluster* cluster = murvel::testing::PgCluster::shared(whyNot);
    // Leaves `api_` null. googletest then runs neither SetUp() nor the test body, so nothing uses
    // it.
    if (cluster == nullptr) GTEST_SKIP() << whyNot;
    // Each test gets a copy of one database migrated once: the schema steps run on an empty
    // database only in the PostgreSQL store's own tests.
    database_ = cluster->newDatabase(cluster->templateDatabase("service", [](const std::string& url) {
      // The store is a temporary, destroyed at the semicolon before any copy is made: PostgreSQL
      // does not copy a database that another session is connected to.
      PgStore(url, 1);
    }));
  }
  api_ = Api::open(options());
}

ApiOptions ServiceFixture::options() const {
  // The cheapest argon2id there is: these tests are about rules, not about hashing cost.
  ApiOptions o{dir_.path() / "data", crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN, 2};
  o.database = database_;
  return o;
}

// Walks the whole temporary folder, not just "data". Directory order is unspecified, so search the
// result for a text rather than compare two results.
std::string ServiceFixture::everythingStored() const {
  std::string out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path())) {
    if (e.is_regular_file()) out += murvel::testing::readFile(e.path());
  }
  if (onPostgres()) out += murvel::testing::PgCluster::everyRow(database_);
  return out;
}

std::set<std::string> ServiceFixture::storedContents() const {
  std::set<std::string> out;
  if (onPostgres()) {
    // The join drops a row whose large object is gone, and the second half adds objects that no
    // row names. With rows A→5 and B→6 and objects 5 and 7, the result is "A" and "orphan 7".
    const auto r = pg::Connection(database_).run(
        "SELECT a.id FROM attachments a JOIN pg_largeobject_metadata m ON m.oid = a.content "
        "UNION ALL SELECT 'orphan ' || m.oid FROM pg_largeobject_metadata m "
        "WHERE NOT EXISTS (SELECT 1 FROM attachments a WHERE a.content = m.oid)");
    for (int i = 0; i < r.rows(); ++i) out.insert(r.text(i, 0));
    return out;
  }
  for (const auto& e : std::filesystem::directory_iterator(uploadFolder())) {
    // Uploads are streamed into this same folder on SQLite, so only names of 32 characters count
    // as committed files.
    if (e.path().filename().string().size() == 32) out.insert(e.path().filename().string());
  }
  return out;
}

std::filesystem::path ServiceFixture::uploadFolder() const {
  return dir_.path() / "data" / (onPostgres() ? "spool" : "attachments");
}

void ServiceFixture::reopen() {
  // The old service has to be gone first; a plain assignment would open the new one while the old
  // still held the folder.
  api_.reset();
  api_ = Api::open(options());
}

Reply ServiceFixture::call(const std::string& method, const std::string& target, const std::string& token,
                           const std::string& body, const std::string& peer) {
  const ApiReply r = api_->handle(ApiRequest{method, target, token, body, peer});
  std::string text = r.body;
  // A reply may carry part of its text in `pieces`; joined after the body in order, they give the
  // full text that json() parses.
  for (const std::string& piece : r.pieces) text += piece;
  return Reply{r.status, text};
}

json::value ServiceFixture::ok(const std::string& method, const std::string& target, const std::string& token,
                               const json::object& body) {
  // An empty object is sent as no body at all, not as "{}"; befriend() accepts a contact that way.
  const Reply r = call(method, target, token, body.empty() ? "" : json::compact(body));
  if (r.status < 200 || r.status > 299) {
    ADD_FAILURE() << method << " " << target << " -> " << r.status << " " << r.body;
    return json::object();
  }
  return r.json();
}

Person ServiceFixture::registerPerson(const std::string& username, const std::string& password) {
  const std::string invite = api_->makeInvite(7);
  const auto reply = fromJson<AuthResponse>(ok("POST", "/register", "",
                                               {{"invite", invite},
                                                {"username", username},
                                                {"display_name", username + " D."},
                                                {"password", password},
                                                {"device", "test"}}));
  return Person{reply.token, reply.user};
}

void ServiceFixture::befriend(const Person& a, const Person& b) {
  ok("POST", "/contacts", a.token, {{"friend_id", b.user.friend_id}});
  // The contact's id is taken from b's own sync, as b is the one who accepts. A contact may come
  // without a user, hence the test before `c.user->id`.
  for (const RemoteContact& c : sync(b).contacts) {
    if (c.user && c.user->id == a.user.id) ok("POST", "/contacts/" + std::to_string(c.id) + "/accept", b.token);
  }
}

RemoteTask ServiceFixture::createTask(const Person& from, const Person& to, const std::string& title) {
  return fromJson<RemoteTask>(ok("POST", "/tasks", from.token,
                                 {{"assignee", to.user.friend_id},
                                  {"title", title},
                                  {"notes", ""},
                                  {"deadline_has_time", false}}));
}

// The action's name becomes the last path segment, so "decline" posts to /tasks/<id>/decline.
RemoteTask ServiceFixture::action(const Person& who, const std::string& taskId, const std::string& name,
                                  const std::string& comment) {
  return fromJson<RemoteTask>(ok("POST", "/tasks/" + taskId + "/" + name, who.token, {{"comment", comment}}));
}

// Keeps the order of a real upload: check, write the temporary file, commit. The size passed must
// match the bytes written; it is 0 for an empty file, which is accepted.
RemoteAttachment ServiceFixture::attach(const Person& who, const std::string& taskId, const std::string& name,
                                        const std::string& content) {
  const auto user = api_->authenticate(who.token);
  EXPECT_TRUE(user);
  const ApiReply check = api_->checkUpload(*user, taskId, name);
  EXPECT_EQ(check.status, 200u) << check.body;
  const auto temp = api_->newUploadTemp();
  murvel::testing::writeFile(temp, content);
  const ApiReply done = api_->commitUpload(*user, taskId, name, "text/plain", temp, std::ssize(content));
  EXPECT_EQ(done.status, 201u) << done.body;
  return fromJson<RemoteAttachment>(json::parse(done.body));
}

SyncResponse ServiceFixture::sync(const Person& who, std::int64_t after) {
  return fromJson<SyncResponse>(ok("GET", "/sync?after=" + std::to_string(after), who.token));
}

// Full tasks are fetched one by one to bring in their history. Pictures compare equal only if the
// people are listed in the same order, and each token must still be valid.
std::string ServiceFixture::picture(std::initializer_list<const Person*> people) {
  std::string out = "seq " + std::to_string(api_->currentSeq()) + "\n";
  for (const Person* p : people) {
    const json::value s = ok("GET", "/sync?after=0", p->token);
    out += json::compact(s) + "\n";
    for (const RemoteTask& t : fromJson<SyncResponse>(s).tasks) {
      out += json::compact(ok("GET", "/tasks/" + t.id, p->token)) + "\n";
    }
  }
  return out;
}

}  // namespace murvel::server::testing
