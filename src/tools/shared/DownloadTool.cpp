// "download_attachment": attachments of a shared task saved to disk, answered with their paths.
#include "core/store/Paths.h"
#include "core/text/JsonLenient.h"
#include "core/text/Unicode.h"
#include "tools/ToolError.h"
#include "tools/shared/Blocking.h"
#include "tools/shared/SharedHandlers.h"

#include <filesystem>

namespace murvel {

namespace {

// The attachments that `file` picks: equal id, or a name that contains it in any letter case;
// all of them when no piece is given.
std::vector<RemoteAttachment> chosenAttachments(const RemoteTask& task, const std::optional<std::string>& file) {
  if (!file || file->empty()) return task.attachments;
  std::vector<RemoteAttachment> chosen;
  const text::FoldedQuery piece(*file);
  for (const RemoteAttachment& a : task.attachments) {
    if (a.id == *file || piece.containedIn(a.name)) chosen.push_back(a);
  }
  return chosen;
}

// The "folder" argument with a leading "~" expanded; without one (or an empty one), "Murvel"
// in the Downloads folder. A relative folder is taken from the working directory.
std::filesystem::path targetFolder(const std::optional<std::string>& folder) {
  if (folder && !folder->empty()) return paths::expandTilde(*folder);
  return paths::downloadsDirectory() / "Murvel";
}

}  // namespace

ToolReply downloadAttachment(MurvelAPI& api, const json::object& arguments) {
  const RemoteTask task = namedSharedTask(api, arguments);
  const std::vector<RemoteAttachment> chosen = chosenAttachments(task, json::optString(arguments, "file"));
  if (chosen.empty()) throw ToolError("У задачи «" + task.title + "» нет таких вложений.");

  const std::filesystem::path folder = targetFolder(json::optString(arguments, "folder"));
  std::string text = "Скачано:";
  for (const RemoteAttachment& attachment : chosen) {
    // The name actually used: it differs from the attachment's when that one was taken.
    const std::filesystem::path saved = blocking([&] { return api.download(attachment, folder); });
    // Appended: GCC 12 takes "literal" + std::string for an overlapping copy (-Wrestrict).
    text.append("\n").append(saved.string());
  }
  return text;
}

}  // namespace murvel
