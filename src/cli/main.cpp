// murvel: the companion command for people. Wiring only: the command table, the tools as
// commands, and how each way of ending becomes an exit status.
#include "MurvelVersion.h"
#include "cli/AccountCommands.h"
#include "cli/CommandLine.h"
#include "cli/Completion.h"
#include "cli/Exit.h"
#include "cli/FriendCommands.h"
#include "cli/HelpTexts.h"
#include "cli/Output.h"
#include "cli/SharedCommands.h"
#include "cli/ToolRunner.h"
#include "cli/WatchCommand.h"
#include "core/text/Utf8.h"

#include <array>
#include <csignal>
#include <exception>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace murvel::cli;

using Command = int (*)(std::span<const std::string>);

int toolsCommand(std::span<const std::string> args) {
  expectWords(parseArgs("tools", args, {}), 0, 0, "");
  return ToolRunner().list();
}

struct CommandRow {
  CommandSpec spec;
  Command run;
};

const std::array<CommandRow, 9> commands{{
    {{"login", {}, loginOptions}, loginCommand},
    {{"register", {}, registerOptions}, registerCommand},
    {{"logout", {}, {}}, logoutCommand},
    {{"whoami", {}, {}}, whoamiCommand},
    {{"friends", friendsSubcommands, friendsOptions}, friendsCommand},
    {{"invite", {}, inviteOptions}, inviteCommand},
    {{"shared", sharedSubcommands, sharedOptions}, sharedCommand},
    {{"watch", {}, {}}, watchCommand},
    {{"tools", {}, {}}, toolsCommand},
}};

// "murvel __complete WORD...": the candidates for the last word, one a line, for the shell's
// completion script; not listed in the help, as no person types it.
int completeCommand(std::span<const std::string> words) {
  std::vector<CommandSpec> specs;
  for (const CommandRow& command : commands) specs.push_back(command.spec);
  std::string text;
  for (const std::string& word : completions(specs, ToolRunner().catalogue(), words)) text += word + "\n";
  printOut(text);
  return exitOk;
}

int showHelp(const std::string& command) {
  if (command.empty()) {
    printOut(programHelp());
  } else if (const auto text = commandHelp(command)) {
    printOut(*text);
  } else if (const auto tool = ToolRunner().find(command)) {
    printOut(ToolRunner::help(*tool));
  } else {
    throw UsageError("Неизвестная команда «" + command + "».");
  }
  return exitOk;
}

// `topic` becomes the command or tool that runs, for the hint after a usage error.
int dispatch(const std::vector<std::string>& args, std::string& topic) {
  if (args.empty()) throw UsageError("Нужна команда.");
  // Every word may end up in the task file or in a request, both of which are UTF-8.
  for (const std::string& word : args) {
    if (!murvel::text::isValidUtf8(word)) throw UsageError("Слово командной строки не в кодировке UTF-8.");
  }
  const std::string& name = args[0];
  if (name == "--help" || name == "-h" || name == "help") return showHelp(args.size() > 1 ? args[1] : "");
  const std::span<const std::string> rest(args.begin() + 1, args.end());
  if (name == "--version") {
    if (!rest.empty()) throw UsageError("После --version ничего не пишется.");
    printOut("murvel " + std::string(murvel::version) + "\n");
    return exitOk;
  }
  if (name == "__complete") return completeCommand(rest);
  for (const CommandRow& command : commands) {
    if (command.spec.name == name) {
      topic = name + " ";
      return command.run(rest);
    }
  }
  ToolRunner tools;
  if (const auto tool = tools.find(name)) {
    topic = name + " ";
    return tools.run(*tool, rest);
  }
  throw UsageError("Неизвестная команда «" + name + "». Команды: murvel --help, инструменты: murvel tools.");
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away ends the output, not the program in the middle of a change.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);  // a write past a file-size limit fails with EFBIG instead
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string topic;
  try {
    return dispatch(args, topic);
  } catch (const HelpRequested& help) {
    try {
      return showHelp(help.command());
    } catch (const std::exception& e) {
      printErr(e.what());
      return exitFailed;
    }
  } catch (const UsageError& e) {
    printErr(std::string("murvel: ") + e.what() + "\nСправка: murvel " + topic + "--help");
    return exitUsage;
  } catch (const Interrupted& e) {
    printErr("");
    return 128 + e.signal();
  } catch (const OutputClosed&) {
    return exitFailed;
  } catch (const std::exception& e) {
    printErr(e.what());
    return exitFailed;
  }
}
