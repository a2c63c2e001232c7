/*
 * Times servers and the floors they are set against, and turns the samples into figures.
 * spawnSeries starts every command in turn, round by round. sessionSeries keeps one process per
 * plan open, and in each round wraps every series in a Running and every floor in a FloorRun,
 * takes their samples call by call, and reads peak memory before closing the sessions. Exceptions
 * from a server or a floor are caught where the sample is taken and kept as text, so one breakdown
 * costs its own figures and the others carry on.
 */
#include "driver/Series.h"

#include "core/store/Files.h"
#include "driver/McpSession.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace murvel::bench {

namespace {

// Bounds each wait for a line from the echo process.
constexpr auto kLineTimeout = std::chrono::seconds(60);

// Throws on a non-zero exit status, so a server that answered well but ended badly still counts as
// failed.
void finishCleanly(McpSession& session, const std::string& name) {
  if (const int status = session.finish(); status != 0) {
    throw std::runtime_error(name + " ended with exit status " + std::to_string(status));
  }
}

/// Start, first answer, end: milliseconds from the start to the answer.
double spawnOnce(const ServerCommand& command) {
  // The clock starts before the process is created, so process creation is part of the figure.
  const auto start = Clock::now();
  if (command.subject == Subject::floor) {
    testing::Process echo(command.argv, command.env);
    echo.writeLine("ping");
    const bool answered = echo.readLine(kLineTimeout).has_value();
    // Taken before the answer is checked and the process ended, so neither adds to the time.
    const auto arrived = Clock::now();
    if (!answered) throw std::runtime_error(command.argv.front() + ": no echo");
    echo.closeStdin();
    echo.wait();
    return millisecondsBetween(start, arrived);
  }
  McpSession session(command.argv, command.env);
  const Reply reply = session.initialize();
  const auto arrived = Clock::now();
  if (const Verdict verdict = inspect(reply.line); !verdict.ok) throw std::runtime_error("initialize: " + verdict.problem);
  finishCleanly(session, command.argv.back());
  return millisecondsBetween(start, arrived);
}

// Replaces any earlier note; the flag tells a breakdown from a figure that merely has a note.
Figure failedFigure(Figure figure, const std::string& why) {
  figure.failed = true;
  figure.note = "failed: " + why;
  return figure;
}

/// One plan's session while the plans run side by side.
struct Live {
  const SessionPlan* plan = nullptr;
  // Stays null when the constructor throws, so check well() before using it.
  std::unique_ptr<McpSession> session;
  std::string failure;  // empty while the server is well

  bool well() const { return failure.empty(); }
};

/// One series of one session within a round.
struct Running {
  Live* live = nullptr;
  const CallSeries* series = nullptr;
  Figure figure;
  std::vector<double> samples;
  double cpuMs = 0;
  bool cpuKnown = true;
  bool done = false;

  // Takes sample i unless this series has stopped or its server has broken down. An exception,
  // even from beforeEach, marks the whole session as failed, which also silences its later rounds.
  void call(std::size_t i) {
    if (done || !live->well()) return;
    try {
      if (series->beforeEach) series->beforeEach();
      // Read after beforeEach, so the reset stays out of the CPU figure.
      const std::optional<double> cpuBefore = live->session->cpuMilliseconds();
      const Reply reply = live->session->callTool(series->tool, series->arguments(i));
      const std::optional<double> cpuAfter = live->session->cpuMilliseconds();
      // A single missing reading leaves the whole series without a CPU figure, since the sum would
      // then cover fewer calls than the divisor.
      if (cpuBefore && cpuAfter) cpuMs += *cpuAfter - *cpuBefore;
      else cpuKnown = false;
      // An error result ends this series but leaves the server in use for later rounds. At i = 0
      // the note says "not available"; at i = 4 it says "failed at call 5".
      if (const Verdict verdict = inspect(reply.line); !verdict.ok && !(verdict.refused && series->refusalCounts)) {
        figure.note = series->tool + (i == 0 ? ": not available (" : ": failed at call " + std::to_string(i + 1) + " (") +
                      verdict.problem + ")";
        done = true;
        return;
      }
      samples.push_back(reply.ms);
      // The line comes without its newline, which is counted here; pipeRoundTripStep compares
      // sizes the same way.
      figure.payloadBytes = reply.line.size() + 1;
    } catch (const std::exception& e) {
      live->failure = e.what();
    }
  }

  // Moves the figure and samples out, so call it once, after the last iteration. A series with a
  // note gets no timings, even if earlier calls succeeded.
  Figure result() && {
    if (!live->well()) return failedFigure(std::move(figure), live->failure);
    if (figure.note.empty()) {
      if (cpuKnown && !samples.empty()) figure.cpuMs = cpuMs / static_cast<double>(samples.size());
      figure.ms = summarize(std::move(samples));
    }
    return std::move(figure);
  }
};

/// One floor within a round.
struct FloorRun {
  const FloorStep* step = nullptr;
  Figure figure;
  std::vector<double> samples;
  std::string failure;

  void take(const std::vector<Running>& running) {
    if (!failure.empty()) return;
    // Stays 0 when no murvel series in this round matches or none has answered yet. File steps
    // ignore the size; the pipe step throws on 0, which stops that floor for the round.
    std::size_t replyBytes = 0;
    for (const Running& run : running) {
      if (run.figure.subject == Subject::murvel && run.series->measure == step->follows) replyBytes = run.figure.payloadBytes;
    }
    try {
      const FloorSample sample = step->once(replyBytes);
      samples.push_back(sample.ms);
      figure.payloadBytes = sample.bytes;
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }

  Figure result() && {
    if (!failure.empty()) return failedFigure(std::move(figure), failure);
    if (samples.empty()) figure.note = "no reply to take the size from";
    else figure.ms = summarize(std::move(samples));
    return std::move(figure);
  }
};

}  // namespace

std::vector<Figure> spawnSeries(const std::vector<ServerCommand>& commands, std::size_t items, std::size_t count) {
  std::vector<std::vector<double>> samples(commands.size());
  std::vector<std::string> failures(commands.size());
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t c = 0; c < commands.size(); ++c) {
      // A command that failed once is skipped from then on, and its earlier samples are not
      // reported.
      if (!failures[c].empty()) continue;
      try {
        samples[c].push_back(spawnOnce(commands[c]));
      } catch (const std::exception& e) {
        failures[c] = e.what();
      }
    }
  }
  std::vector<Figure> figures;
  for (std::size_t c = 0; c < commands.size(); ++c) {
    const Subject subject = commands[c].subject;
    Figure figure(subject, subject == Subject::floor ? Measure::echoSpawn : Measure::spawnToInitialize, items);
    if (!failures[c].empty()) {
      figures.push_back(failedFigure(std::move(figure), failures[c]));
      continue;
    }
    figure.ms = summarize(std::move(samples[c]));
    figures.push_back(std::move(figure));
  }
  return figures;
}

std::vector<Figure> sessionSeries(const std::vector<SessionPlan>& plans, std::size_t items, std::size_t count,
                                  const std::vector<std::vector<FloorStep>>& floorsByRound) {
  // Sized once and never grown, because each Running keeps a pointer to its element.
  std::vector<Live> lives(plans.size());
  std::size_t rounds = 0;
  for (std::size_t p = 0; p < plans.size(); ++p) {
    Live& live = lives[p];
    live.plan = &plans[p];
    // The longest plan sets the number of rounds; shorter plans sit out the rest.
    rounds = std::max(rounds, plans[p].rounds.size());
    try {
      live.session = std::make_unique<McpSession>(plans[p].command.argv, plans[p].command.env);
      if (const Verdict verdict = inspect(live.session->initialize().line); !verdict.ok) {
        throw std::runtime_error("initialize: " + verdict.problem);
      }
      // Sent only after the initialize reply has been accepted, as the protocol's handshake
      // requires.
      live.session->initialized();
    } catch (const std::exception& e) {
      live.failure = e.what();
    }
  }

  std::vector<Figure> figures;
  for (std::size_t r = 0; r < rounds; ++r) {
    std::vector<Running> running;
    for (Live& live : lives) {
      const auto& slots = live.plan->rounds;
      // Only an absent slot is skipped. A broken server still gets a Running, so its series show
      // up as failed instead of vanishing.
      if (r >= slots.size() || !slots[r]) continue;
      running.push_back({&live, &*slots[r], Figure(live.plan->command.subject, slots[r]->measure, items), {}, false});
      running.back().figure.input = slots[r]->input;
    }
    const std::vector<FloorStep> noFloors;
    const std::vector<FloorStep>& floors = r < floorsByRound.size() ? floorsByRound[r] : noFloors;
    std::vector<FloorRun> floorRuns;
    for (const FloorStep& step : floors) floorRuns.push_back({&step, Figure(Subject::floor, step.measure, items), {}, {}});
    // Calls come before floors, so a floor uses the reply size from this same iteration.
    for (std::size_t i = 0; i < count; ++i) {
      for (Running& run : running) run.call(i);
      for (FloorRun& floor : floorRuns) floor.take(running);
    }
    for (Running& run : running) figures.push_back(std::move(run).result());
    for (FloorRun& floor : floorRuns) figures.push_back(std::move(floor).result());
  }

  for (Live& live : lives) {
    Figure peak(live.plan->command.subject, live.plan->peak, items);
    if (live.well()) {
      // Memory must be read while the process is still running, hence before finishCleanly.
      peak.bytes = live.session->peakResidentBytes();
      peak.anonBytes = live.session->anonymousResidentBytes();
      if (!peak.bytes) peak.note = "VmHWM could not be read";
      try {
        finishCleanly(*live.session, live.plan->command.argv.back());
      } catch (const std::exception& e) {
        live.failure = e.what();
      }
    }
    // A bad exit at this point turns the peak into a failed figure, although the memory was
    // already read.
    figures.push_back(live.well() ? std::move(peak) : failedFigure(std::move(peak), live.failure));
  }
  return figures;
}

namespace {

// Times the read, plus the atomic write when rewrite is set. The size is the file's length,
// counted once in both cases.
FloorSample fileOnce(const std::filesystem::path& file, bool rewrite) {
  const auto start = Clock::now();
  const std::optional<std::string> bytes = readFileIfExists(file);
  if (!bytes) throw std::runtime_error(file.string() + ": missing");
  if (rewrite) writeFileAtomically(file, *bytes);
  return {millisecondsBetween(start, Clock::now()), bytes->size()};
}

}  // namespace

FloorStep durableRewriteStep(const std::filesystem::path& file) {
  return {Measure::durableRewrite, Measure::write, [file](std::size_t) { return fileOnce(file, true); }};
}

FloorStep fileReadStep(const std::filesystem::path& file) {
  return {Measure::fileRead, Measure::readOpen, [file](std::size_t) { return fileOnce(file, false); }};
}

FloorStep pipeRoundTripStep(const std::string& echoBinary, Measure follows, Measure measure) {
  // Started here, so its start-up stays out of the samples. The shared pointer keeps the process
  // alive as long as any copy of the step, and lets std::function copy the lambda.
  auto echo = std::make_shared<testing::Process>(std::vector<std::string>{echoBinary, "--sized"});
  return {measure, follows, [echo, echoBinary](std::size_t replyBytes) -> FloorSample {
            if (replyBytes == 0) throw std::runtime_error("no reply to take the size from");
            const std::string asked = std::to_string(replyBytes);
            const auto start = Clock::now();
            echo->writeLine(asked);
            const std::optional<std::string> line = echo->readLine(kLineTimeout);
            const auto arrived = Clock::now();
            // For 120 bytes asked, the line must hold 119 characters, the newline being the 120th.
            if (!line || line->size() + 1 != replyBytes) throw std::runtime_error(echoBinary + ": wrong reply size");
            return {millisecondsBetween(start, arrived), replyBytes};
          }};
}

void restoreFile(const std::filesystem::path& file, const std::string& contents) {
  // The temporary file sits in the same folder, so the rename stays within one file system.
  std::filesystem::path reset = file;
  reset += ".reset";
  {
    std::ofstream out(reset, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    // Checked before the rename, so a failed write leaves the existing file untouched.
    if (!out.flush()) throw std::runtime_error("cannot write " + reset.string());
  }
  std::filesystem::rename(reset, file);
}

}  // namespace murvel::bench
