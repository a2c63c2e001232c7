// The HTTPS side for strangers and for the operator: a connection that never begins its handshake
// costs only the handshake time, the clients trust a private authority named the way OpenSSL's
// tools name one (SSL_CERT_FILE, SSL_CERT_DIR), and a certificate out of date is reported at start.
#include "ServiceHarness.h"

#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

namespace murvel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The path is fixed when the test is built, but the library may be absent where it runs, so the
// one test that shifts the clock looks for the file first and skips itself without it.
constexpr const char* kFakeTimeLibrary = MURVEL_FAKETIME_LIBRARY;
// Spliced into each openssl call that makes a key. "-nodes" leaves the key file unencrypted, so
// neither openssl nor the server has to ask for a passphrase.
const std::string kEcKey[] = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

/// Runs the openssl command; with `clockOffset` (libfaketime's "-30d", say) it believes it is then.
void openssl(std::vector<std::string> args, const std::string& clockOffset = "") {
  args.insert(args.begin(), MURVEL_OPENSSL_BINARY);
  std::map<std::string, std::string> env;
  // The preload goes into the child's environment only: the test and the server it starts keep the
  // real clock. Without an offset nothing is preloaded, so the ordinary certificates do not need
  // the library.
  if (!clockOffset.empty()) env = {{"LD_PRELOAD", kFakeTimeLibrary}, {"FAKETIME", clockOffset}};
  const auto made = run(args, "", env);
  // ASSERT_EQ returns from the function it stands in, which is why these helpers return void. It
  // does not end the calling test, which goes on without the file openssl failed to make.
  ASSERT_EQ(made.status, 0) << made.err;
}

/// A self-signed certificate for 127.0.0.1, valid for `days` from now + `clockOffset`.
void selfSigned(const std::string& cert, const std::string& key, int days, const std::string& clockOffset = "") {
  std::vector<std::string> args{"req", "-x509"};
  args.insert(args.end(), std::begin(kEcKey), std::end(kEcKey));
  args.insert(args.end(), {"-keyout", key, "-out", cert, "-days", std::to_string(days), "-subj", "/CN=localhost",
                           "-addext", "subjectAltName=IP:127.0.0.1"});
  openssl(args, clockOffset);
}

/// The server's certificate signed by a throwaway authority: ca.pem, and a folder that holds it
/// under its hash name (what SSL_CERT_DIR points to).
struct PrivateAuthority {
  // The steps depend on one another: the authority's certificate and key come first, then the
  // server's key and request, then the signature that joins them, and last the folder for lookups
  // by hash.
  explicit PrivateAuthority(const fs::path& dir)
      : ca((dir / "ca.pem").string()), cert((dir / "cert.pem").string()), key((dir / "key.pem").string()),
        caDir((dir / "authorities").string()) {
    const auto caKey = (dir / "ca.key").string(), request = (dir / "cert.csr").string();
    const auto extensions = dir / "extensions.cnf";
    writeFile(extensions, "subjectAltName=IP:127.0.0.1\n");
    std::vector<std::string> makeCa{"req", "-x509"};
    makeCa.insert(makeCa.end(), std::begin(kEcKey), std::end(kEcKey));
    // Without CA:TRUE and keyCertSign a verifier would not accept this certificate as the issuer
    // of another.
    makeCa.insert(makeCa.end(), {"-keyout", caKey, "-out", ca, "-days", "2", "-subj", "/CN=Murvel test authority",
                                 "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"});
    openssl(makeCa);
    std::vector<std::string> makeRequest{"req", "-new"};
    makeRequest.insert(makeRequest.end(), std::begin(kEcKey), std::end(kEcKey));
    makeRequest.insert(makeRequest.end(), {"-keyout", key, "-out", request, "-subj", "/CN=localhost"});
    openssl(makeRequest);
    openssl({"x509", "-req", "-in", request, "-CA", ca, "-CAkey", caKey, "-CAcreateserial", "-days", "2", "-out", cert,
             "-extfile", extensions.string()});
    fs::create_directories(caDir);
    fs::copy_file(ca, fs::path(caDir) / "ca.pem");
    // OpenSSL looks in such a folder for files named by the hash of the subject, so ca.pem under
    // its own name would not be found. The copy must be in place before rehash runs, as it makes
    // the hash names for what is already there.
    openssl({"rehash", caDir});
  }
  std::string ca, cert, key, caDir;
};

TEST(Tls, TheClientsTrustAPrivateAuthorityNamedInSslCertFileOrSslCertDir) {
  TempDir dir;
  const PrivateAuthority authority(dir.path());
  const auto data = dir / "service";
  const std::string invite = makeInviteCode(data);
  ServerProcess server(data, true, {"--tls-cert", authority.cert, "--tls-key", authority.key});
  std::map<std::string, std::string> env{{"MURVEL_DATA_DIR", (dir / "anna").string()},
                                         {"HOME", (dir / "anna-home").string()},
                                         {"XDG_CONFIG_HOME", (dir / "anna-home" / ".config").string()},
                                         {"MURVEL_SERVER", server.url()},
                                         {"SSL_CERT_FILE", ""},
                                         {"SSL_CERT_DIR", ""}};
  fs::create_directories(dir / "anna");
  const std::vector<std::string> registration{MURVEL_CLI_BINARY, "register",        "--invite", invite, "--name",
                                              "Анна",            "--password-stdin", "anna"};
  const std::vector<std::string> login{MURVEL_CLI_BINARY, "login", "--password-stdin", "anna"};

  // The same invitation is used again below, so the next registration also shows that this failed
  // attempt did not use it up.
  const auto refused = run(registration, "anna-secret-1\n", env);
  EXPECT_NE(refused.status, 0) << "the system's store does not know the authority";

  env["SSL_CERT_FILE"] = authority.ca;
  const auto registered = run(registration, "anna-secret-1\n", env);
  EXPECT_EQ(registered.status, 0) << registered.err;

  env["SSL_CERT_FILE"] = "";
  // Now only the folder names the authority. This step logs in instead of registering, since the
  // account exists by now and the password is the same.
  env["SSL_CERT_DIR"] = authority.caDir;
  const auto loggedIn = run(login, "anna-secret-1\n", env);
  EXPECT_EQ(loggedIn.status, 0) << loggedIn.err;
}

TEST(Tls, AConnectionThatDoesNotFinishItsHandshakeIsClosedAfterTheHandshakeTime) {
  TempDir dir;
  const auto cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  selfSigned(cert, key, 30);
  // The idle and header times are far longer: only the handshake time can close these.
  ServerProcess server(dir / "service", true,
                       {"--tls-cert", cert, "--tls-key", key, "--handshake-timeout", "1", "--idle-timeout", "600",
                        "--header-timeout", "600"});
  // The length is given explicitly, so exactly three bytes are sent. A TLS record header takes
  // five, so the server is left waiting for the rest.
  for (const std::string& sent : {std::string(), std::string("\x16\x03\x01", 3)}) {
    SCOPED_TRACE(sent.empty() ? "silent" : "a handshake begun and left");
    RawConnection c(server.port());
    if (!sent.empty()) c.send(sent);
    // Twenty seconds leaves ample room over the 1 s handshake limit, yet is far below the 600 s of
    // the other two.
    EXPECT_TRUE(c.closedWithin(std::chrono::seconds(20)));
  }
}

TEST(Tls, ACertificateOutOfDateOrAboutToBeIsReportedAtStartAndServedAnyway) {
  if (!fs::exists(kFakeTimeLibrary)) GTEST_SKIP() << "no libfaketime at " << kFakeTimeLibrary;
  struct Case {
    const char* what;
    std::string clockOffset;  // when the certificate was made, from now
    int days;                 // how long it is valid from then
    std::string warning;      // "" for none
  };
  // The validity runs from the shifted clock: "-30d" with 10 days ended 20 days ago, while "+3d"
  // with 30 days begins in three days and ends in 33.
  const Case cases[] = {
      {"expired", "-30d", 10, "просрочен: срок действия истёк"},
      {"not yet valid", "+3d", 30, "действует только с"},
      {"ending in a week", "", 7, "истекает"},
      {"valid for months", "", 90, ""},
  };
  static const std::regex date(R"(\d{4}-\d\d-\d\d \d\d:\d\d UTC)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
    selfSigned(cert, key, c.days, c.clockOffset);
    // Not quiet, because the warning is read from the server's stderr below.
    ServerProcess server(dir / "service", false, {"--tls-cert", cert, "--tls-key", key});
    EXPECT_EQ(call(server.port(), "GET", "/api/health").status, 400) << "it runs, and tells plain HTTP to use HTTPS";
    EXPECT_EQ(server.stop(SIGTERM), 0);
    const std::string err = server.process().readAllStderr(std::chrono::seconds(10));
    if (c.warning.empty()) {
      EXPECT_THAT(err, ::testing::Not(HasSubstr("сертификат")));
      continue;
    }
    std::string line;
    // Stops at the first line with the word, so the warning, the file's path and the date must all
    // stand in that one line.
    for (std::istringstream lines(err); std::getline(lines, line);)
      if (line.find("сертификат") != std::string::npos) break;
    EXPECT_THAT(line, HasSubstr(c.warning));
    EXPECT_THAT(line, HasSubstr(cert)) << "names the file";
    EXPECT_TRUE(std::regex_search(line, date)) << line;
  }
}

}  // namespace
}  // namespace murvel::testing
