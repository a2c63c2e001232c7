// Requests made to hurt the real murvel_server: trailers and chunk lines longer than any head may
// be, malformed chunking, a flood of trailer fields. Each is refused with its status and ends its
// connection; the process lives on and its memory stays flat.
#include "ServiceHarness.h"

#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <system_error>

namespace murvel::testing {
namespace {

using ::testing::HasSubstr;

/// A sign-in sent chunked: its head and JSON body, then the last chunk. The trailer follows.
std::string chunkedLogin(const std::string& lastChunk = "0") {
  const std::string body = R"({"username":"nobody","password":"wrong-password"})";
  char size[16];
  std::snprintf(size, sizeof size, "%zx", body.size());
  return "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
         "Transfer-Encoding: chunked\r\n\r\n" +
         std::string(size) + "\r\n" + body + "\r\n" + lastChunk + "\r\n";
}

class HostileRequests : public ::testing::Test {
 protected:
  TempDir dir;
  ServerProcess server{dir / "service", true};
};

TEST_F(HostileRequests, OverlongTrailersAndChunkLinesAreRefusedAndTheServerLivesOn) {
  // Trailers are bounded like a head (16 KiB): many short fields just past that, and just within.
  const auto fields = [](int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += "X-F" + std::to_string(i) + ": " + std::string(60, 'b') + "\r\n";
    return out;
  };
  struct Case {
    std::string name, request;
    int status;
  } cases[] = {
      // One field longer than a field may be: once the end of the process.
      {"one trailer field of 70,000 bytes", chunkedLogin() + "X-T: " + std::string(70000, 'a') + "\r\n\r\n", 431},
      {"trailer fields past the header limit", chunkedLogin() + fields(260) + "\r\n", 431},
      {"trailer fields within the header limit", chunkedLogin() + fields(200) + "\r\n", 401},
      {"chunk extension of 70,000 bytes", chunkedLogin("0;" + std::string(70000, 'e')) + "\r\n", 431},
      {"chunk size that is no number", chunkedLogin().substr(0, chunkedLogin().find("\r\n\r\n") + 4) + "zz\r\n{}\r\n0\r\n\r\n",
       400},
      {"trailer field without a colon", chunkedLogin() + "no colon here\r\n\r\n", 400},
      // Within the limits a trailer is fine: the sign-in is read and answered.
      {"a short trailer", chunkedLogin() + "X-T: 1\r\n\r\n", 401},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(server.port());
    connection.send(c.request);
    const HttpReply reply = connection.readReply();
    EXPECT_EQ(reply.status, c.status) << reply.head;
    EXPECT_THAT(reply.error(), ::testing::Not(::testing::IsEmpty())) << reply.body;
    if (c.status != 401) {
      EXPECT_TRUE(connection.closedWithin(std::chrono::seconds(10)));
    }
    EXPECT_EQ(call(server.port(), "GET", "/api/health").status, 200) << "the server lives on";
  }
}

TEST_F(HostileRequests, ATrailerFloodIsCutOffAtTheHeaderLimitAndMemoryStaysFlat) {
  const auto& process = server.process();
  ASSERT_EQ(call(server.port(), "GET", "/api/health").status, 200);
  const long before = process.residentKiB();
  ASSERT_GT(before, 0);

  // Up to 256 MiB of 1 KB trailer fields, until the server answers or stops reading.
  RawConnection connection(server.port());
  connection.send(chunkedLogin());
  std::string batch;
  for (int i = 0; i < 64; ++i) batch += "X-Fill: " + std::string(1014, 'a') + "\r\n";
  long highest = before;
  std::string arrived;
  for (int i = 0; i < 4096 && arrived.find("\r\n\r\n") == std::string::npos; ++i) {
    if (!connection.send(batch)) break;
    if (i % 16 == 0) highest = std::max(highest, process.residentKiB());
    arrived = connection.readUntil("\r\n\r\n", std::chrono::milliseconds(0));
  }
  highest = std::max(highest, process.residentKiB());
  const HttpReply reply = connection.readReply(std::chrono::seconds(10));
  EXPECT_EQ(reply.status, 431) << reply.head;
  EXPECT_THAT(reply.head, HasSubstr("Connection: close"));
  EXPECT_LT(highest - before, 8 * 1024) << "KiB grown while the flood was sent";
  EXPECT_EQ(call(server.port(), "GET", "/api/health").status, 200);
}

// The same refusal over TLS, where the request is read through the TLS stream: the openssl
// command is the client, with a throwaway certificate.
TEST(HostileRequestsOverTls, AnOverlongTrailerIsRefusedAndTheServerLivesOn) {
  TempDir dir;
  const auto cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  const auto made = run({MURVEL_OPENSSL_BINARY, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                         "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=localhost"});
  ASSERT_EQ(made.status, 0) << made.err;
  ServerProcess server(dir / "service", true, {"--tls-cert", cert, "--tls-key", key});
  const auto send = [&](const std::string& request) {
    Process client({MURVEL_OPENSSL_BINARY, "s_client", "-quiet", "-connect", "127.0.0.1:" + std::to_string(server.port()),
                    "-CAfile", cert});
    try {
      client.write(request);
    } catch (const std::system_error& e) {
      // The server refuses once 16 KiB wait unparsed and closes: s_client may be gone before
      // the rest of the request is written. Its reply is already in the pipe.
      if (e.code() != std::errc::broken_pipe) throw;
    }
    for (int i = 0; i < 50; ++i) {
      const auto line = client.readLine(std::chrono::seconds(20));
      if (!line) break;
      if (line->starts_with("HTTP/1.1 ")) return *line;
    }
    return std::string("no reply");
  };
  EXPECT_THAT(send(chunkedLogin() + "X-T: " + std::string(70000, 'a') + "\r\n\r\n"), HasSubstr("HTTP/1.1 431"));
  EXPECT_THAT(send(httpRequest("GET", "/api/health")), HasSubstr("HTTP/1.1 200"));
}

}  // namespace
}  // namespace murvel::testing
