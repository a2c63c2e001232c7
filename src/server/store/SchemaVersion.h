// What every back end does with a database whose schema is newer than this build knows: refuse
// it untouched, since an older program cannot know what the newer steps mean.
#pragma once

#include <stdexcept>
#include <string>

namespace murvel::server {

[[noreturn]] inline void refuseNewerSchema(int found, int known) {
  throw std::runtime_error("the database was written by a newer murvel_server (schema " + std::to_string(found) +
                           ", this one knows " + std::to_string(known) + ")");
}

}  // namespace murvel::server
