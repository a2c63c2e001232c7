// Accounts: registration only by a valid, unused invitation; names unique whatever their case;
// login and logout; failed logins slowed down; and no password or token ever at rest in the clear.
#include "ServiceFixture.h"

#include "core/text/JsonWriters.h"

#include <filesystem>

namespace murvel::server::testing {
namespace {

class Accounts : public ServiceFixture {};

// The display name is left empty on purpose: the first test expects the username in its place.
json::object registration(const std::string& invite, const std::string& name, const std::string& password = "secret-pass") {
  return {{"invite", invite}, {"username", name}, {"display_name", ""}, {"password", password}, {"device", "d"}};
}

TEST_F(Accounts, AnInvitationRegistersOnePersonOnce) {
  const std::string invite = api_->makeInvite(1);
  const Reply bad = call("POST", "/register", "", json::compact(registration("0000-0000", "anna")));
  EXPECT_EQ(bad.status, 403u) << bad.body;

  // Codes are read the way people type them.
  std::string typed = invite;
  // The cast to unsigned char is required, as std::tolower is undefined for negative values other
  // than EOF.
  for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Lower case and outer spaces together: the code must be accepted in spite of both.
  const auto anna = fromJson<AuthResponse>(ok("POST", "/register", "", registration(" " + typed + " ", "Anna")));
  EXPECT_EQ(anna.user.username, "Anna");
  EXPECT_EQ(anna.user.display_name, "Anna");
  EXPECT_EQ(api_->authenticate(anna.token), anna.user.id);

  // The code was used up by Anna, so a different, free name does not help.
  EXPECT_EQ(call("POST", "/register", "", json::compact(registration(invite, "boris"))).status, 403u);
  const std::string second = api_->makeInvite(1);
  // One code goes through three refusals: "ANNA" clashes with "Anna" (409), "short" has only 5
  // characters (400) and a name of 65 letters is too long (400). Had any of them consumed it, the
  // last request would get 403 like the used code above instead of 201.
  EXPECT_EQ(call("POST", "/register", "", json::compact(registration(second, "ANNA"))).status, 409u);
  EXPECT_EQ(call("POST", "/register", "", json::compact(registration(second, "boris", "short"))).status, 400u);
  EXPECT_EQ(call("POST", "/register", "", json::compact(registration(second, std::string(65, 'b')))).status, 400u);
  // The refusals did not use the invitation up.
  EXPECT_EQ(call("POST", "/register", "", json::compact(registration(second, "boris"))).status, 201u);

  // A user's own invitation works the same way.
  const auto made = fromJson<InviteResponse>(ok("POST", "/invites", anna.token, {{"days", 30}}));
  EXPECT_EQ(call("POST", "/register", "", json::compact(registration(made.code, "vera"))).status, 201u);
}

TEST_F(Accounts, LoginLogoutAndSessions) {
  const Person anna = registerPerson("anna", "correct horse");
  const json::object login{{"username", "ANNA"}, {"password", "correct horse"}, {"device", "phone"}};
  // A second login opens a session beside the first, with its own token, so the logout below can
  // be shown to end just one of them.
  const auto second = fromJson<AuthResponse>(ok("POST", "/login", "", login));
  EXPECT_EQ(second.user, anna.user);
  EXPECT_NE(second.token, anna.token);

  ok("POST", "/logout", second.token);
  EXPECT_FALSE(api_->authenticate(second.token));
  EXPECT_EQ(call("GET", "/sync?after=0", second.token).status, 401u);
  EXPECT_EQ(api_->authenticate(anna.token), anna.user.id);  // other sessions go on

  // The same wrong password is sent for an existing and a missing name, so the two replies can be
  // compared whole, status and body.
  const Reply wrong = call("POST", "/login", "", R"({"username":"anna","password":"wrong horse","device":""})");
  const Reply nobody = call("POST", "/login", "", R"({"username":"nobody","password":"wrong horse","device":""})");
  EXPECT_EQ(wrong.status, 401u);
  EXPECT_EQ(nobody.status, 401u);
  EXPECT_EQ(wrong.body, nobody.body);  // nothing tells whether the name exists
}

TEST_F(Accounts, FailedLoginsFromOneAddressAreSlowedDown) {
  registerPerson("anna", "correct horse");
  const std::string wrong = R"({"username":"anna","password":"wrong horse","device":""})";
  const std::string right = R"({"username":"anna","password":"correct horse","device":""})";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(call("POST", "/login", "", wrong, "10.0.0.1").status, 401u);
  const Reply limited = call("POST", "/login", "", right, "10.0.0.1");
  EXPECT_EQ(limited.status, 429u);
  EXPECT_FALSE(limited.error().empty());
  // Goes to handle directly to read retryAfter, which must tell a limited client to wait more than
  // zero.
  EXPECT_GT(api_->handle(ApiRequest{"POST", "/login", "", right, "10.0.0.1"}).retryAfter, 0u);
  EXPECT_EQ(call("POST", "/login", "", right, "10.0.0.2").status, 200u);
}

TEST_F(Accounts, NoPasswordTokenOrInviteCodeIsStoredInTheClear) {
  const std::string password = "пароль-который-нельзя-хранить";
  const std::string invite = api_->makeInvite(3);
  // Secrets are gathered from every path used here: a token from registration, one from login, an
  // invitation made by the operator and one made by a user.
  const auto anna = fromJson<AuthResponse>(ok("POST", "/register", "", registration(invite, "anna", password)));
  const auto login = fromJson<AuthResponse>(
      ok("POST", "/login", "", {{"username", "anna"}, {"password", password}, {"device", "d"}}));
  const auto made = fromJson<InviteResponse>(ok("POST", "/invites", anna.token, {{"days", 3}}));
  api_.reset();  // everything on disk, the WAL folded in

  const std::string everything = everythingStored();
  // Finding the password hash first proves that the dump really holds the account; without it the
  // searches below could pass on empty data.
  ASSERT_NE(everything.find("$argon2id$"), std::string::npos);
  for (const std::string& secret : std::vector<std::string>{password, anna.token, login.token, invite, made.code}) {
    EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
    // Searched again without its first three bytes, so that a token stored without a prefix such
    // as "mv_" would be found too.
    EXPECT_EQ(everything.find(secret.substr(3)), std::string::npos) << secret;
  }
  reopen();
  // The session outlives the restart, so what is stored is enough to recognise the token without
  // containing it.
  EXPECT_EQ(api_->authenticate(login.token), anna.user.id);
}

}  // namespace
}  // namespace murvel::server::testing
