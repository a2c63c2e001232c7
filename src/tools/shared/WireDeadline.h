// A deadline as shared tasks carry it on the wire.
#pragma once

#include <optional>
#include <string>

namespace murvel {

/// An instant in UTC ("2026-12-12T12:00:00Z") when it names a time of day, else the local date
/// ("2026-12-12") with hasTime false.
struct WireDeadline {
  std::optional<std::string> text;
  bool hasTime = false;
};

/// The wire form of a deadline as people write it ("завтра 15:00", "10.12"), read now in the local
/// time zone; no deadline when there is no text or the parser cannot read it.
WireDeadline wireDeadline(const std::optional<std::string>& argument);

}  // namespace murvel
