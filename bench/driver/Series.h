// The measurements of the whole-process benchmark. Whatever is compared in a ratio is measured
// interleaved (one spawn or call of each subject in turn) so that a change in the machine's load
// during the run falls on both sides alike.
#pragma once

#include "core/text/Json.h"
#include "driver/Results.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murvel::bench {

/// How to start one subject on one data set. The floor subject is the echo process.
struct ServerCommand {
  Subject subject = Subject::murvel;
  std::vector<std::string> argv;
  std::map<std::string, std::string> env;
};

/// One tool called `count` times in a session: the arguments of call i, and an untimed step
/// before each call (putting the seeded file back, as another program writing it would).
/// `input` names what is sent, for the figure. With `refusalCounts`, an error result is timed as
/// an answer like any other (a long text the tool refuses) instead of making the tool "not
/// available".
struct CallSeries {
  Measure measure = Measure::read;
  std::string tool;
  std::function<json::object(std::size_t)> arguments;
  std::function<void()> beforeEach;
  std::string input = {};
  bool refusalCounts = false;
};

/// One server session: its series by round (round r of every plan runs interleaved; an empty
/// slot sits the round out), and the measure its peak resident set is reported under.
struct SessionPlan {
  ServerCommand command;
  std::vector<std::optional<CallSeries>> rounds;
  Measure peak = Measure::peakResident;
};

/// `count` rounds; in each, every command is started, timed to its first answer (the
/// "initialize" reply, or the echoed line), and ended again. One figure per command; a command
/// that breaks down is reported as failed and left out of the later rounds.
std::vector<Figure> spawnSeries(const std::vector<ServerCommand>& commands, std::size_t items, std::size_t count);

/// One sample of a floor: how long it took, and how many bytes it moved (the file, or the reply).
struct FloorSample {
  double ms = 0;
  std::size_t bytes = 0;
};

/// A floor timed in a round beside the calls, one sample after each iteration's calls, so that it
/// meets the machine as they do (a process woken after the others have run, not one run back to
/// back). `once` gets the size of the last reply of murvel's series measured as `follows` in the
/// same round (0 before there is one).
struct FloorStep {
  Measure measure = Measure::durableRewrite;
  Measure follows = Measure::write;
  std::function<FloorSample(std::size_t replyBytes)> once;
};

/// Read `file` whole and put it back durably (temporary file, fsync, rename, fsync of the
/// directory), as every change of the task file must.
FloorStep durableRewriteStep(const std::filesystem::path& file);

/// Read `file` whole, as a call that only lists must.
FloorStep fileReadStep(const std::filesystem::path& file);

/// A round trip through one echo process (kept for the round): a short line out, a line of the
/// size of the reply of `follows` back; reported as `measure`.
FloorStep pipeRoundTripStep(const std::string& echoBinary, Measure follows, Measure measure);

/// The sessions of `plans` side by side: all started and initialized, then each round with its
/// calls interleaved and the floors of `floorsByRound[r]` after each iteration, then every peak
/// resident set read just before the server's input is closed, with the anonymous resident memory
/// at that moment. Each call figure carries the server's CPU time per call. A tool whose first
/// call is an error result is reported as not available instead of timed; a server that breaks
/// down is reported as failed; so is a floor that cannot be taken.
std::vector<Figure> sessionSeries(const std::vector<SessionPlan>& plans, std::size_t items, std::size_t count,
                                  const std::vector<std::vector<FloorStep>>& floorsByRound = {});

/// Puts `contents` in place as `file` with a rename: the untimed reset between calls, so no fsync.
void restoreFile(const std::filesystem::path& file, const std::string& contents);

}  // namespace murvel::bench
