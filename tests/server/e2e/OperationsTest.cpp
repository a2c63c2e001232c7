// What the operator does with a running murvel_server: a backup taken while it serves restores
// into a working service with every task and file; an account deleted from the command line is
// gone for its friends, and its event streams end (the server hears of the other process's
// commit by itself); what a crash left in the attachments folder goes at the next start; and
// the service speaks HTTPS to a real TLS client with its own certificate.
#include "ServiceHarness.h"

#include "core/remote/CurlLibrary.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

namespace murvel::testing {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// Returns the raw JSON text rather than a parsed value, so that two states can be compared byte
// for byte. A function that returns a value can't use ASSERT, so a bad status is recorded and the
// body still goes back to the caller.
std::string syncOf(const ServerProcess& server, const std::string& token) {
  const auto reply = call(server.port(), "GET", "/api/sync?after=0", "", token);
  EXPECT_EQ(reply.status, 200) << reply.body;
  return reply.body;
}

TEST(Operations, ABackupOfARunningServerRestoresEverything) {
  TempDir dir;
  const auto data = dir / "service";
  ServerProcess server(data, true);
  const SharedPair pair = makeSharedPair(overHttp(server), makeInviteCode(data));
  // 21 bytes of UTF-8 and newline, then 204,800 of filler: 204,821 in all, so both a changed
  // encoding and a cut-off file would show.
  const std::string content = "содержимое\n" + std::string(200 * 1024, 'x');
  const auto upload = call(server.port(), "POST", "/api/tasks/" + pair.taskId + "/attachments?name=report.txt",
                           content, pair.borisToken);
  ASSERT_EQ(upload.status, 201) << upload.body;
  const std::string fileId(upload.json().at("id").as_string());
  ASSERT_EQ(call(server.port(), "POST", "/api/tasks/" + pair.taskId + "/comments", R"({"comment":"готово"})",
                 pair.borisToken).status, 200);
  // Taken after the last change that belongs in the backup and before the command runs: a write in
  // between would make the comparison at the end fail.
  const std::string before = syncOf(server, pair.annaToken) + syncOf(server, pair.borisToken);

  const auto backup = run({MURVEL_SERVER_BINARY, "backup", "--data", data.string(), "--to", (dir / "backup").string()});
  ASSERT_EQ(backup.status, 0) << backup.err;
  // Later changes are not in it.
  ASSERT_EQ(call(server.port(), "POST", "/api/tasks/" + pair.taskId + "/comments", R"({"comment":"позже"})",
                 pair.annaToken).status, 200);
  server.stop(SIGTERM);

  // The second server runs on a copy, so what the command wrote stays as it was.
  fs::copy(dir / "backup", dir / "restored", fs::copy_options::recursive);
  ServerProcess restored(dir / "restored", true);
  // Equality shows two things at once: nothing is lost, and the later comment is absent. The
  // tokens were issued by the first server, so the sessions must have come back too.
  EXPECT_EQ(syncOf(restored, pair.annaToken) + syncOf(restored, pair.borisToken), before);
  const auto download = call(restored.port(), "GET", "/api/attachments/" + fileId, "", pair.annaToken);
  EXPECT_EQ(download.status, 200);
  // A plain comparison keeps 200 KiB of content out of the failure message.
  EXPECT_TRUE(download.body == content) << "the file came back whole";
}

TEST(Operations, TheOperatorDeletesAnAccountBesideARunningServer) {
  TempDir dir;
  const auto data = dir / "service";
  ServerProcess server(data, true);
  const SharedPair pair = makeSharedPair(overHttp(server), makeInviteCode(data));
  // Both streams must be open before the deletion, since the test is about what reaches listeners
  // already connected.
  const auto borisStream = openEventStream(server.port(), pair.borisToken);
  const auto annaStream = openEventStream(server.port(), pair.annaToken);

  // An unknown name ends with exit status 1; the checks that follow show that boris was still
  // there to delete.
  EXPECT_EQ(run({MURVEL_SERVER_BINARY, "delete-user", "nobody", "--data", data.string()}).status, 1);
  const auto deleted = run({MURVEL_SERVER_BINARY, "delete-user", "boris", "--data", data.string()});
  ASSERT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_TRUE(eventStreamEnded(*borisStream, std::chrono::seconds(5)));
  EXPECT_THAT(annaStream->readUntil("event: change", std::chrono::seconds(5)), ::testing::HasSubstr("event: change"));

  EXPECT_EQ(call(server.port(), "GET", "/api/sync?after=0", "", pair.borisToken).status, 401);
  // Anna loses the contact but keeps the shared task as an entry marked deleted, so a sync from 0
  // still lists it. The size is asserted first because the next line reads element 0.
  const auto anna = json::parse(syncOf(server, pair.annaToken));
  EXPECT_TRUE(anna.at("contacts").as_array().empty());
  ASSERT_EQ(anna.at("tasks").as_array().size(), 1u);
  EXPECT_TRUE(anna.at("tasks").at(0).at("deleted").as_bool());
}

TEST(Operations, WhatACrashLeftInTheAttachmentsFolderIsSweptAtStart) {
  TempDir dir;
  const auto data = dir / "service";
  makeInviteCode(data);  // makes the data folder
  const auto folder = data / "attachments";
  // The first and third names have the same form and differ in age alone; the second has no upload
  // prefix and belongs to no task.
  const auto leftTemp = folder / ("upload-" + std::string(32, 'a') + ".part");
  const auto leftFile = folder / std::string(32, 'b');
  const auto liveTemp = folder / ("upload-" + std::string(32, 'c') + ".part");
  for (const auto& file : {leftTemp, leftFile, liveTemp}) writeFile(file, "x");
  // Set back three hours before the server starts, as the sweep is expected at its start. The
  // third file keeps its fresh time.
  for (const auto& file : {leftTemp, leftFile})
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(3));

  ServerProcess server(data, true);
  // The sweep may still be running once the server is up, so this polls for up to 100 × 100 ms,
  // ten seconds, and stops as soon as both are gone.
  for (int i = 0; i < 100 && (fs::exists(leftTemp) || fs::exists(leftFile)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(leftTemp));
  EXPECT_FALSE(fs::exists(leftFile));
  EXPECT_TRUE(fs::exists(liveTemp)) << "an upload may still be writing it";
}

// One request with libcurl, trusting only `caFile` ("" for the system's store).
struct CurlReply {
  long status = 0;  // 0: no HTTP reply (TLS refused, say)
  std::string body;
};
// A non-empty body turns the request into a POST, otherwise it is a GET. libcurl keeps just the
// pointer to the body and measures it up to the first null byte, so the string must outlive the
// transfer and hold no such byte.
CurlReply curlCall(const std::string& url, const std::string& caFile, const std::string& body = "",
                   const std::string& token = "") {
  const auto& c = curl();
  CURL* easy = c.easy_init();
  CurlReply reply;
  curl_slist* headers = nullptr;
  // Appending copies the text, so the temporary string may die here; the returned pointer is the
  // list's head and must be kept.
  if (!token.empty()) headers = c.slist_append(headers, ("Authorization: Bearer " + token).c_str());
  headers = c.slist_append(headers, "Content-Type: application/json");
  c.easy_setopt(easy, CURLOPT_URL, url.c_str());
  c.easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  c.easy_setopt(easy, CURLOPT_TIMEOUT, 20L);
  if (!caFile.empty()) c.easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
  if (!body.empty()) c.easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
  using Write = size_t (*)(char*, size_t, size_t, void*);
  // easy_setopt is variadic and would not convert a lambda, so it is made a plain function pointer
  // first, which works because it captures nothing.
  const Write write = [](char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    // Any other count would tell libcurl that the write failed and end the transfer.
    return size * n;
  };
  c.easy_setopt(easy, CURLOPT_WRITEFUNCTION, write);
  c.easy_setopt(easy, CURLOPT_WRITEDATA, &reply.body);
  // The status is read after a completed transfer alone, so a failed handshake or a timeout leaves
  // it 0.
  if (c.easy_perform(easy) == CURLE_OK) c.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status);
  // libcurl does not copy the list, so it is freed after the transfer.
  c.slist_free_all(headers);
  c.easy_cleanup(easy);
  return reply;
}

TEST(Operations, TlsServesARealClientAndTellsPlainHttpToUseHttps) {
  TempDir dir;
  const auto cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  const auto made = run({MURVEL_OPENSSL_BINARY, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                         "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=localhost", "-addext",
                         "subjectAltName=IP:127.0.0.1,DNS:localhost"});
  ASSERT_EQ(made.status, 0) << made.err;
  const auto data = dir / "service";
  const std::string invite = makeInviteCode(data);
  ServerProcess server(data, false, {"--tls-cert", cert, "--tls-key", key});
  ASSERT_THAT(server.url(), ::testing::StartsWith("https://127.0.0.1:"));
  const std::string api = server.url() + "/api";

  const auto registered = curlCall(api + "/register", cert,
                                   json::serialize(json::object{{"invite", invite}, {"username", "anna"},
                                                                {"password", "anna-password-1"}, {"device", "tls"}}));
  ASSERT_EQ(registered.status, 201) << registered.body;
  const std::string token(json::parse(registered.body).at("token").as_string());
  EXPECT_EQ(curlCall(api + "/sync?after=0", cert, "", token).status, 200);
  // The same address answers 200 with the CA file given, so the 0 here comes from trust and not
  // from a dead server.
  EXPECT_EQ(curlCall(api + "/health", "").status, 0) << "a certificate nobody vouches for is refused";

  // Plain HTTP to the HTTPS port hears why it is refused, in words a person can act on.
  RawConnection plain(server.port());
  plain.send(httpRequest("GET", "/api/health"));
  const auto refused = plain.readReply(std::chrono::seconds(5));
  EXPECT_EQ(refused.status, 400);
  EXPECT_THAT(refused.error(), ::testing::HasSubstr("https://"));
  EXPECT_TRUE(plain.closedWithin(std::chrono::seconds(5)));
  EXPECT_EQ(curlCall(api + "/health", cert).status, 200) << "and the server goes on serving";
}

}  // namespace
}  // namespace murvel::testing
