/*
 * Fills remote records with fixed values, varied only by the arguments, so tests can predict each
 * field.
 */
#include "RemoteSamples.h"

namespace murvel::testing {

RemoteUser sampleUser(std::int64_t id, const std::string& name) {
  // The id shapes the derived fields: 2 gives "Анна 2" and "K7MQ-1002".
  return RemoteUser{id, name, "Анна " + std::to_string(id), "K7MQ-" + std::to_string(1000 + id)};
}

RemoteContact sampleContact(std::int64_t id, std::int64_t userId) {
  RemoteContact c;
  c.id = id;
  // The name follows userId, not the contact's id: userId 2 gives "friend2".
  c.user = sampleUser(userId, "friend" + std::to_string(userId));
  c.status = "active";
  c.i_can_assign = true;
  c.they_can_assign = true;
  c.folder = "Друзья";
  return c;
}

RemoteTask sampleTask(const std::string& id, const std::string& title) {
  RemoteTask t;
  t.id = id;
  t.direction = "incoming";
  t.title = title;
  t.status = "pending";
  t.created_at = "2025-03-01T09:30:00Z";
  t.updated_at = "2025-03-01T09:30:00Z";
  t.seq = 1;
  return t;
}

}  // namespace murvel::testing
