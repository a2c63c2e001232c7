/*
 * Makes random tokens, codes and ids, and hashes texts and passwords with libsodium. The functions
 * that draw random bytes or hash text call initialise() first, and PasswordHasher does so in its
 * constructor. PasswordHasher passes the work to its hashing children when it has them; otherwise
 * it hashes here under a semaphore with two places, which bounds the memory in use.
 */
#include "server/service/Secrets.h"

#include "server/service/HashingChildren.h"

#include <sodium.h>

#include <array>
#include <cctype>
#include <stdexcept>
#include <utility>

namespace murvel::server {

namespace {

// Crockford's base 32: no I, L, O or U, so that a code read aloud or retyped survives.
constexpr std::string_view codeAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

void initialise() {
  // sodium_init() returns 1 when the library was already started, so only a negative result is a
  // failure. The static runs it once even when threads race, and a failure is remembered for later
  // calls.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium cannot start");
}

std::string groupedCode(std::size_t groups) {
  initialise();
  std::string out;
  for (std::size_t g = 0; g < groups; ++g) {
    if (g > 0) out += '-';
    // 32 letters give 5 bits a character, so two groups carry 40 bits and six carry 120.
    // randombytes_uniform() draws each letter with equal chance.
    for (int i = 0; i < 4; ++i) out += codeAlphabet[randombytes_uniform(codeAlphabet.size())];
  }
  return out;
}

// Releases a hashing slot however the hash ends.
class Slot {
 public:
  explicit Slot(std::counting_semaphore<2>& s) : s_(s) { s_.acquire(); }
  // A copy would release the same place twice and let a third hash in.
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  ~Slot() { s_.release(); }

 private:
  std::counting_semaphore<2>& s_;
};

}  // namespace

std::string newToken() {
  initialise();
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  // 32 bytes become 43 characters without padding, plus the closing NUL; with the prefix a token
  // is 46 characters long.
  std::array<char, sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)> text{};
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  sodium_memzero(bytes.data(), bytes.size());
  return "mv_" + std::string(text.data());
}

std::string newInviteCode() { return groupedCode(6); }

std::string newFriendId() { return groupedCode(2); }

std::string newObjectId() {
  initialise();
  std::array<unsigned char, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::array<char, 33> hex{};
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  return std::string(hex.data());
}

bool isObjectId(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string normaliseCode(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    // toupper() is undefined for negative values, which a plain char can hold for non-ASCII bytes.
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string sha256Hex(std::string_view text) {
  initialise();
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
  std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  return std::string(hex.data());
}

PasswordHasher::PasswordHasher(unsigned long long opsLimit, std::size_t memLimit,
                               std::shared_ptr<HashingChildren> children)
    : ops_(opsLimit != 0 ? opsLimit : crypto_pwhash_OPSLIMIT_INTERACTIVE),
      mem_(memLimit != 0 ? memLimit : crypto_pwhash_MEMLIMIT_INTERACTIVE),
      children_(std::move(children)) {
  initialise();
}

std::string PasswordHasher::hash(std::string_view password) {
  if (children_) return children_->hash(password, ops_, mem_);
  std::array<char, crypto_pwhash_STRBYTES> out{};
  Slot slot(slots_);
  // The salt and both limits are written into the resulting text, so verify() needs nothing but
  // that text, and hashes made under other limits can still be checked.
  if (crypto_pwhash_str(out.data(), password.data(), password.size(), ops_, mem_) != 0) {
    throw std::runtime_error("password hashing ran out of memory");
  }
  return std::string(out.data());
}

bool PasswordHasher::verify(const std::string& hash, std::string_view password) {
  if (children_) return children_->verify(hash, password);
  Slot slot(slots_);
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void PasswordHasher::verifyDummy(std::string_view password) {
  // Concurrent first callers wait for the one making the hash. If making it throws, the flag stays
  // unset and the next call tries again.
  std::call_once(dummyMade_, [this] { dummy_ = hash(newToken()); });
  (void)verify(dummy_, password);
}

}  // namespace murvel::server
