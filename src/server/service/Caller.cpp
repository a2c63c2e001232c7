/*
 * Builds an unchecked caller that holds the token's hash, not the token.
 */
#include "server/service/Caller.h"

#include "server/service/Secrets.h"

namespace murvel::server {

Caller Caller::withToken(std::string_view token) {
  Caller who;
  who.tokenHash_ = sha256Hex(token);
  return who;
}

}  // namespace murvel::server
