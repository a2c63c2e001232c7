/*
 * Parses a request body once into a JSON object and hands out its members by key with their types
 * checked. The getters rest on find(), which treats a missing member and a null one alike: the
 * optional getters return nullopt for it, the required ones answer 400. A member that is present
 * with the wrong type is refused by both kinds.
 */
#include "server/service/RequestBody.h"

#include "core/text/JsonParse.h"
#include "server/service/ServiceError.h"

namespace murvel::server {

namespace {

[[noreturn]] void missing(std::string_view key) {
  throw ServiceError(400, "В запросе нет поля «" + std::string(key) + "»");
}

}  // namespace

// The document starts as an empty object and is replaced only by another object, which is what
// find() relies on when it calls get_object().
RequestBody::RequestBody(std::string_view text) : document_(json::object()) {
  if (text.empty()) return;
  auto parsed = json::tryParse(text);
  if (!parsed) throw ServiceError(400, "Запрос не читается: ожидается JSON");
  if (!parsed->is_object()) throw ServiceError(400, "Запрос не читается: ожидается JSON-объект");
  document_ = std::move(*parsed);
}

const json::value* RequestBody::find(std::string_view key) const {
  const json::value* v = document_.get_object().if_contains(key);
  return v == nullptr || v->is_null() ? nullptr : v;
}

void RequestBody::wrongType(std::string_view key, std::string_view type) const {
  throw ServiceError(400, "Поле «" + std::string(key) + "» должно быть " + std::string(type));
}

std::optional<std::string> RequestBody::optString(std::string_view key) const {
  auto text = optSecret(key);
  // "\u0000" reads as a NUL byte: the embedded database would keep it, PostgreSQL's text
  // cannot, and no name, title or comment needs one. Refused alike on both engines.
  if (text && text->find('\0') != std::string::npos) {
    throw ServiceError(400, "Поле «" + std::string(key) + "» не может содержать нулевой символ");
  }
  return text;
}

std::optional<std::string> RequestBody::optSecret(std::string_view key) const {
  const json::value* v = find(key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) wrongType(key, "строкой");
  return std::string(v->get_string());
}

// Built on optSecret() rather than optString(), so the NUL check is not applied here.
std::string RequestBody::secret(std::string_view key) const {
  auto v = optSecret(key);
  if (!v) missing(key);
  return *v;
}

// Only a missing or null member is refused; an empty string counts as present and is returned.
std::string RequestBody::string(std::string_view key) const {
  auto v = optString(key);
  if (!v) missing(key);
  return *v;
}

std::optional<bool> RequestBody::optBoolean(std::string_view key) const {
  const json::value* v = find(key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_bool()) wrongType(key, "true или false");
  return v->get_bool();
}

bool RequestBody::boolean(std::string_view key) const {
  auto v = optBoolean(key);
  if (!v) missing(key);
  return *v;
}

std::int64_t RequestBody::integer(std::string_view key) const {
  const json::value* v = find(key);
  if (v == nullptr) missing(key);
  // A value that is no number and a number asInteger() cannot give as an integer end in the same
  // 400.
  const auto n = v->is_number() ? json::asInteger(*v) : std::nullopt;
  if (!n) wrongType(key, "целым числом");
  return *n;
}

}  // namespace murvel::server
