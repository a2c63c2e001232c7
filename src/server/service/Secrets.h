// Random ids and secrets, their hashes, and password hashing: everything that touches libsodium.
//
// Tokens and invite codes carry ≥ 120 random bits, so an unsalted SHA-256 is enough to store them:
// nobody can run a dictionary over that space, and a stolen database holds nothing that signs in.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <string_view>

namespace murvel::server {

/// A session token: "mv_" + 256 random bits in base64url.
std::string newToken();
/// An invite code people can type: 24 characters of a 32-letter alphabet in groups of four
/// (120 bits), "7KQM-…".
std::string newInviteCode();
/// A public friend id: "K7MQ-2XPA" (40 bits; uniqueness is checked where it is stored).
std::string newFriendId();
/// A task or attachment id: 32 lower-case hex digits (128 bits).
std::string newObjectId();
/// True for exactly the texts newObjectId makes, so that an id from a path can be joined to a
/// folder without further thought.
bool isObjectId(std::string_view text);
/// Upper-case, without the spaces and separators people type around a code: how invite codes
/// and friend ids are compared.
std::string normaliseCode(std::string_view text);
/// SHA-256 of the text, lower-case hex.
std::string sha256Hex(std::string_view text);

class HashingChildren;

/// Argon2id via crypto_pwhash_str: in this process, at most two hashes at once (each takes
/// `memLimit` bytes), or in the server's hashing children when it has them. Unknown users are
/// checked against a dummy hash so that timing does not tell whether a name exists.
class PasswordHasher {
 public:
  /// 0 for either limit: libsodium's interactive setting. With `children`, every hash is made
  /// and checked there; a check they cannot finish throws, it never passes.
  PasswordHasher(unsigned long long opsLimit, std::size_t memLimit, std::shared_ptr<HashingChildren> children = nullptr);
  PasswordHasher(const PasswordHasher&) = delete;
  PasswordHasher& operator=(const PasswordHasher&) = delete;
  /// Virtual for tests that need to see or hold up the checks; nothing else derives from it.
  virtual ~PasswordHasher() = default;
  std::string hash(std::string_view password);
  virtual bool verify(const std::string& hash, std::string_view password);
  /// Spends the time of one verify and always fails.
  void verifyDummy(std::string_view password);

 private:
  unsigned long long ops_;
  std::size_t mem_;
  std::shared_ptr<HashingChildren> children_;
  std::once_flag dummyMade_;  // made on first use: an `invite` run never needs it
  std::string dummy_;
  std::counting_semaphore<2> slots_{2};
};

}  // namespace murvel::server
