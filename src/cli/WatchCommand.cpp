/*
 * Follows the server's change stream and prints each change with the local time, reconnecting
 * until a stop is requested. Each round of the loop is one connection: api.listen hands every
 * event to ChangeReport, and when it returns or fails, the loop reports why, waits and tries
 * again. The report outlives the connections, while `heard` starts afresh with each.
 */
#include "cli/WatchCommand.h"

#include "cli/AccountCommands.h"
#include "cli/ChangeReport.h"
#include "cli/CommandLine.h"
#include "cli/Exit.h"
#include "cli/Output.h"
#include "cli/Signals.h"
#include "core/remote/MurvelAPI.h"
#include "core/remote/Reconnect.h"
#include "core/text/Calendar.h"

#include <cstdio>
#include <optional>

namespace murvel::cli {

namespace {

constexpr std::chrono::seconds firstDelay{1};

// "14:03:05 " before each line of a change.
std::string clockPrefix() {
  const calendar::LocalDateTime now = calendar::localTime(currentInstant());
  // "14:03:05 " takes 9 characters and the closing zero, which fits in 16.
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d ", now.hour, now.minute, now.second);
  return clock;
}

}  // namespace

std::chrono::seconds nextDelay(std::chrono::seconds delay) {
  return std::chrono::duration_cast<std::chrono::seconds>(nextReconnectDelay(delay));
}

int watchCommand(std::span<const std::string> words) {
  const ParsedArgs args = parseArgs("watch", words, {});
  expectWords(args, 0, 0, "");
  const Account account = requireAccount();
  const SignalStop signals;  // before the client starts any thread
  const std::stop_token stop = signals.token();
  MurvelAPI api(account);
  // Outside the loop, so a failure here ends the command instead of being retried.
  api.checkServer();  // no reconnection mends an address
  printErr("Слежу за изменениями на " + account.server + ". Выход — Ctrl-C.");

  ChangeReport report;
  std::chrono::seconds delay = firstDelay;
  while (!stop.stop_requested()) {
    bool heard = false;
    // Stands when listen returns without an exception; a RemoteError replaces it.
    std::string why = "сервер закрыл поток";
    try {
      api.listen(
          [&](std::int64_t seq) {
            std::string text;
            for (const std::string& line : report.onEvent(api, seq)) text += clockPrefix() + line + "\n";
            if (!text.empty()) printOut(text);
            // The first event of a connection is its greeting, now synchronised: from here on no
            // change is missed.
            if (!heard) printErr("На связи, жду изменений.");
            heard = true;
          },
          stop);
    } catch (const RemoteError& e) {
      // A refused sign-in would be refused again on each attempt, so this leaves the loop.
      if (e.status() == 401) throw Failure("Вход больше не действует: войдите снова (murvel login).");
      why = e.message();
    }
    // Checked before the report, so that Ctrl-C is not shown as a broken stream.
    if (stop.stop_requested()) break;
    // Only a connection that delivered an event resets the wait. Failures in a row wait 1, 2, 4
    // seconds and so on; after a working connection it is 1 again.
    if (heard) delay = firstDelay;
    printErr("Поток изменений прервался (" + why + "); новая попытка через " + std::to_string(delay.count()) + " с.");
    if (!pauseUnlessStopped(delay, stop)) break;
    delay = nextDelay(delay);
  }
  return exitOk;
}

}  // namespace murvel::cli
