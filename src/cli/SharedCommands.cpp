/*
 * Edits or deletes one shared task. Sub-command, options and deadline are all checked before the
 * account is asked for, so a bad line changes nothing. Only then is the task looked up, and its
 * full id is used for the change.
 */
#include "cli/SharedCommands.h"

#include "cli/AccountCommands.h"
#include "cli/CommandLine.h"
#include "cli/Exit.h"
#include "cli/Output.h"
#include "core/remote/MurvelAPI.h"
#include "tools/shared/SharedHandlers.h"
#include "tools/shared/SharedLines.h"
#include "tools/shared/WireDeadline.h"

namespace murvel::cli {

int sharedCommand(std::span<const std::string> words) {
  const ParsedArgs args = parseArgs("shared", words, sharedOptions);
  const std::string sub = args.words.empty() ? "" : args.words[0];
  if (sub != "edit" && sub != "delete") throw UsageError("Нужна подкоманда: edit или delete.");
  expectWords(args, 2, 2, "ЗАДАЧА (id или кусок названия)");
  // Deleting with a new title and editing with nothing to change are both refused.
  const bool edits = args.has("title") || args.has("notes") || args.has("deadline");
  if (sub == "delete" && edits) throw UsageError("--title, --notes и --deadline — только для «murvel shared edit».");
  if (sub == "edit" && !edits) throw UsageError("Укажите, что поменять: --title, --notes и/или --deadline.");

  WireDeadline deadline;
  if (const std::optional<std::string> given = args.value("deadline")) {
    // Read this early so that a deadline it cannot understand stops the edit before the lookup.
    deadline = wireDeadline(given);
    if (!deadline.text) throw UsageError("--deadline: не понял срок «" + *given + "».");
  }

  const Account account = requireAccount();
  MurvelAPI api(account);
  // Found the way the shared tools find a task.
  const RemoteTask task = namedSharedTask(api, json::object{{"task", args.words[1]}});
  if (sub == "delete") {
    api.deleteTask(task.id);
    printOut("Удалена: [" + shortId(task.id) + "] " + task.title + "\n");
    return exitOk;
  }
  // Options not given go as nullopt. Whether the deadline has a time is passed only along with a
  // deadline: with "--title T" alone, both are left out.
  const RemoteTask updated = api.editTask(task.id, args.value("title"), args.value("notes"), deadline.text,
                                          deadline.text ? std::optional(deadline.hasTime) : std::nullopt);
  printResult("Изменена:\n" + sharedLine(updated));
  return exitOk;
}

}  // namespace murvel::cli
