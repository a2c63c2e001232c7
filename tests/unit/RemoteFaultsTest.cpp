// The remote client when the network or the service misbehaves: a service that never answers, a
// reply cut off midway, a redirect to another host, a certificate nobody vouches for. Every
// operation ends with its Russian error text, and a download leaves no file behind.
#include "core/remote/MurvelAPI.h"
#include "core/text/JsonWriters.h"
#include "support/FakeService.h"
#include "support/RemoteErrorOf.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>

namespace murvel {
namespace {

using testing::FakeService;
using testing::Reply;
using testing::TempDir;

const json::value emptySync = json::object{{"seq", 5}, {"tasks", json::array()}, {"contacts", json::array()}};

RemoteAttachment attachment(const std::string& id) {
  return RemoteAttachment{id, "report.pdf", 3, "application/pdf", std::nullopt, "2025-03-01T09:30:00Z"};
}

using testing::remoteErrorOf;

void expectStartsWith(const RemoteError& e, const std::string& prefix) {
  EXPECT_EQ(e.status(), 0);
  EXPECT_TRUE(e.message().starts_with(prefix)) << e.message();
  EXPECT_GT(e.message().size(), prefix.size()) << "the description is missing";
}

std::size_t filesUnder(const std::filesystem::path& root) {
  std::size_t count = 0;
  if (!std::filesystem::exists(root)) return 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) count += !entry.is_directory();
  return count;
}

// Every kind of request the client makes, with the text its failure to get a reply starts with.
struct Operation {
  std::string name;
  std::function<void(MurvelAPI&, const std::filesystem::path& folder)> run;
  std::string failure;
};

std::vector<Operation> everyKindOfRequest(const std::filesystem::path& uploadFile) {
  return {
      {"JSON call", [](MurvelAPI& api, const auto&) { api.sync(0); }, "Нет связи с сервером: "},
      {"call without reading the reply", [](MurvelAPI& api, const auto&) { api.comment("t1", "x"); },
       "Нет связи с сервером: "},
      {"upload", [uploadFile](MurvelAPI& api, const auto&) { api.upload("t1", uploadFile); },
       "Нет связи с сервером: "},
      {"download", [](MurvelAPI& api, const auto& folder) { api.download(attachment("a1"), folder); },
       "Не удалось скачать: "},
      {"event stream", [](MurvelAPI& api, const auto&) { api.listen([](std::int64_t) {}); },
       "Нет связи с сервером: "},
  };
}

class RemoteFaultsTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path folder = dir / "downloads";
};

TEST_F(RemoteFaultsTest, AServiceThatNeverAnswersTimesOut) {
  testing::SilentService silent;
  // Shortened here only; the product's limits are minutes.
  RemoteTimeouts timeouts;
  timeouts.connect = std::chrono::seconds(1);
  timeouts.request = std::chrono::milliseconds(500);
  timeouts.transfer = std::chrono::seconds(1);
  timeouts.events = std::chrono::seconds(1);
  MurvelAPI api(silent.url(), "tok", timeouts);
  testing::writeFile(dir / "upload.txt", "abc");
  for (const Operation& operation : everyKindOfRequest(dir / "upload.txt")) {
    SCOPED_TRACE(operation.name);
    expectStartsWith(remoteErrorOf([&] { operation.run(api, folder); }), operation.failure);
  }
  EXPECT_EQ(filesUnder(folder), 0U);
}

TEST_F(RemoteFaultsTest, RepliesCutOffMidwayOrTruncated) {
  FakeService service;
  MurvelAPI api(service.url(), "tok");
  const std::string whole = json::compact(emptySync);
  const std::string half = whole.substr(0, whole.size() / 2);

  // The connection drops in the middle of the body: no reply at all.
  Reply cut = Reply::text("", 200, "application/json");
  cut.chunks = {half};
  cut.cutOff = true;
  service.on("GET", "/api/sync", cut);
  expectStartsWith(remoteErrorOf([&] { api.sync(0); }), "Нет связи с сервером: ");
  Reply cutFile = cut;
  cutFile.contentType = "application/pdf";
  service.on("GET", "/api/attachments/a1", cutFile);
  expectStartsWith(remoteErrorOf([&] { api.download(attachment("a1"), folder); }), "Не удалось скачать: ");

  // A whole reply whose JSON stops short: the reply cannot be understood.
  service.on("GET", "/api/sync", Reply::text(half, 200, "application/json"));
  expectStartsWith(remoteErrorOf([&] { api.sync(0); }), "Не понял ответ сервера: ");
  EXPECT_EQ(filesUnder(folder), 0U);
}

TEST_F(RemoteFaultsTest, ARedirectToAnotherHostGetsNoToken) {
  FakeService service, other;  // two ports on 127.0.0.1: two hosts as far as credentials go
  MurvelAPI api(service.url(), "secret-token");
  service.on("GET", "/api/sync", Reply::redirect(other.url() + "/elsewhere/sync"));
  service.on("GET", "/api/attachments/a1", Reply::redirect(other.url() + "/files/a1"));
  other.on("GET", "/elsewhere/sync", Reply::json(emptySync));

  // The redirect is followed, without the token.
  EXPECT_EQ(api.sync(0).seq, 5);
  EXPECT_EQ(service.lastRequest().header("Authorization"), "Bearer secret-token");
  EXPECT_FALSE(other.lastRequest().header("Authorization"));

  // The other host refuses what it gets without the token: no file.
  other.on("GET", "/files/a1", Reply::json(json::object{{"error", "нужен вход"}}, 401));
  const RemoteError refused = remoteErrorOf([&] { api.download(attachment("a1"), folder); });
  EXPECT_EQ(refused.status(), 401);
  EXPECT_EQ(refused.message(), "Файл недоступен (401)");
  EXPECT_EQ(filesUnder(folder), 0U);
  // Or it serves the file.
  other.on("GET", "/files/a1", Reply::text("PDF", 200, "application/pdf"));
  EXPECT_EQ(testing::readFile(api.download(attachment("a1"), folder)), "PDF");
  for (const auto& request : other.requests()) EXPECT_FALSE(request.header("Authorization")) << request.target;
}

TEST_F(RemoteFaultsTest, RedirectsOutsideHttpOrInCirclesFail) {
  FakeService service;
  MurvelAPI api(service.url(), "tok");
  const std::filesystem::path secret = dir / "secret.txt";
  testing::writeFile(secret, "not for the service");
  service.on("GET", "/api/sync", Reply::redirect("file://" + secret.string()));
  service.on("GET", "/api/attachments/a1", Reply::redirect("file://" + secret.string()));
  expectStartsWith(remoteErrorOf([&] { api.sync(0); }), "Нет связи с сервером: ");
  expectStartsWith(remoteErrorOf([&] { api.download(attachment("a1"), folder); }), "Не удалось скачать: ");
  EXPECT_EQ(filesUnder(folder), 0U);

  service.clearRequests();
  service.on("GET", "/api/sync", Reply::redirect(service.url() + "/api/sync?after=0"));
  expectStartsWith(remoteErrorOf([&] { api.sync(0); }), "Нет связи с сервером: ");
  EXPECT_LE(service.requestCount(), 11U) << "a bounded number of redirects";
}

TEST_F(RemoteFaultsTest, ASelfSignedCertificateIsRefused) {
  const testing::TlsFiles tls = testing::makeSelfSignedCertificate(dir.path());
  FakeService service(tls);
  service.on("GET", "/api/sync", Reply::json(emptySync));
  {
    // The service itself works for a client that trusts this certificate.
    httplib::SSLClient trusting("127.0.0.1", service.port());
    trusting.set_ca_cert_path(tls.certificate.c_str());
    trusting.enable_server_certificate_verification(true);
    const auto reply = trusting.Get("/api/sync?after=0");
    ASSERT_TRUE(reply) << httplib::to_string(reply.error());
    EXPECT_EQ(reply->status, 200);
  }
  service.clearRequests();

  MurvelAPI api(service.url(), "tok");
  testing::writeFile(dir / "upload.txt", "abc");
  for (const Operation& operation : everyKindOfRequest(dir / "upload.txt")) {
    SCOPED_TRACE(operation.name);
    const RemoteError e = remoteErrorOf([&] { operation.run(api, folder); });
    expectStartsWith(e, operation.failure);
    EXPECT_NE(e.message().find("certificate"), std::string::npos) << e.message();
  }
  EXPECT_EQ(service.requestCount(), 0U) << "no request, and so no token, went to the unverified server";
  EXPECT_EQ(filesUnder(folder), 0U);
}

}  // namespace
}  // namespace murvel
