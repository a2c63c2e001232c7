#include "tools/shared/SharedLookup.h"

#include "core/text/LinearSearch.h"
#include "core/text/Unicode.h"
#include "tools/ToolError.h"
#include "tools/shared/SharedLines.h"

#include <algorithm>
#include <functional>

namespace murvel {

RemoteTask resolveShared(std::string_view ref, const std::vector<RemoteTask>& tasks) {
  const std::string q = text::lowercase(text::trimWithNewlines(ref));
  const auto notFound = [&] { return ToolError("Общая задача «" + std::string(ref) + "» не найдена."); };
  // The empty reference names no task rather than every task.
  if (q.empty()) throw notFound();

  std::vector<std::reference_wrapper<const RemoteTask>> live;
  for (const RemoteTask& t : tasks) {
    if (!t.deleted) live.emplace_back(t);
  }

  // The id or, from 6 characters on, its start; several ids with that start: the first wins.
  const bool prefixLongEnough = text::characterCount(q) >= 6;
  for (const RemoteTask& t : live) {
    const std::string id = text::lowercase(t.id);
    if (id == q || (prefixLongEnough && id.starts_with(q))) return t;
  }

  // A piece of the title.
  std::vector<std::reference_wrapper<const RemoteTask>> matches;
  const text::LinearSearch<char> piece(q);
  for (const RemoteTask& t : live) {
    if (piece.foundIn(text::lowercase(t.title))) matches.emplace_back(t);
  }
  if (matches.size() == 1) return matches.front();
  const auto open = std::count_if(matches.begin(), matches.end(), [](const RemoteTask& t) { return t.isOpen(); });
  if (open == 1) return *std::find_if(matches.begin(), matches.end(), [](const RemoteTask& t) { return t.isOpen(); });
  if (matches.empty()) throw notFound();

  std::string list;
  for (std::size_t i = 0; i < matches.size() && i < 5; ++i) {
    const RemoteTask& t = matches[i];
    if (i > 0) list += "; ";
    // Appended: GCC 12 takes "literal" + std::string for an overlapping copy (-Wrestrict).
    list.append("[").append(shortId(t.id)).append("] ").append(t.title);
  }
  throw ToolError("Нашлось несколько: " + list + ". Укажите id.");
}

}  // namespace murvel
