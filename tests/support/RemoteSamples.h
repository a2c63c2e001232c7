// Small valid records of the remote service for tests, to serve through FakeService with toJson.
#pragma once

#include "core/remote/RemoteRecords.h"

#include <string>

namespace murvel::testing {

RemoteUser sampleUser(std::int64_t id = 1, const std::string& name = "anna");
/// An active contact with sampleUser(userId).
RemoteContact sampleContact(std::int64_t id = 7, std::int64_t userId = 2);
/// A pending task given to the signed-in user, with no attachments and no history.
RemoteTask sampleTask(const std::string& id = "t1", const std::string& title = "Купить хлеб");

}  // namespace murvel::testing
