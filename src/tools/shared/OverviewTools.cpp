// "shared_overview" and "friends": read-only views of the synchronised state.
#include "core/text/JsonLenient.h"
#include "tools/shared/Blocking.h"
#include "tools/shared/SharedHandlers.h"
#include "tools/shared/SharedLines.h"
#include "tools/shared/SharedRecords.h"

namespace murvel {

namespace {

std::string section(const std::string& heading, const std::vector<const RemoteTask*>& tasks) {
  std::string text = heading;
  // Appended: GCC 12 takes "literal" + std::string for an overlapping copy (-Wrestrict).
  for (const RemoteTask* t : tasks) text.append("\n").append(sharedLine(*t));
  return text;
}

json::array taskRecords(const std::vector<const RemoteTask*>& tasks) {
  json::array records;
  for (const RemoteTask* t : tasks) records.push_back(records::sharedTask(*t));
  return records;
}

}  // namespace

ToolReply sharedOverview(MurvelAPI& api, const json::object& arguments) {
  const SyncResponse sync = loadSync(api);
  const bool includeClosed = json::optBool(arguments, "include_closed").value_or(false);

  // Both lists point into sync.tasks, which stays put because sync is const and outlives them.
  std::vector<const RemoteTask*> waiting, rest;
  for (const RemoteTask& t : sync.tasks) {
    // Deleted tasks are dropped even with include_closed; closed ones pass only with it.
    if (t.deleted || (!includeClosed && !t.isOpen())) continue;
    (t.needsMe() ? waiting : rest).push_back(&t);
  }
  // Built before the check for no tasks, so that reply too carries both arrays, which the output
  // schema requires.
  json::object structured{{"waiting", taskRecords(waiting)}, {"others", taskRecords(rest)}};
  if (waiting.empty() && rest.empty())
    return {includeClosed ? "Общих задач нет." : "Открытых общих задач нет.", std::move(structured)};

  std::string text;
  if (!waiting.empty()) text = section("## Ждут действия владельца", waiting);
  // The blank line stands only between two sections; a lone second section starts the text itself.
  if (!rest.empty()) text += (text.empty() ? "" : "\n\n") + section("## Остальные", rest);
  return {std::move(text), std::move(structured)};
}

// Ignores its arguments and passes a fixed hint; the lambda selects the overload that takes a
// std::function.
ToolReply friendsList(MurvelAPI& api, const json::object&) {
  return friendsList(api, [](const RemoteContact&) { return std::string(appAcceptHint); });
}

// The hint is asked for once per contact, so a caller can word it for each one, but contactLine
// shows it only for an incoming request.
ToolReply friendsList(MurvelAPI& api, const std::function<std::string(const RemoteContact&)>& acceptHint) {
  const SyncResponse sync = loadSync(api);
  // The owner's profile may be absent: the text then shows "?" and the record leaves out "me",
  // which friendsOutput allows.
  std::string text =
      "Мой ID: " + (sync.me ? sync.me->friend_id : "?") + " (" + (sync.me ? sync.me->display_name : "") + ")\n";
  json::array friends;
  for (const RemoteContact& c : sync.contacts) friends.push_back(records::contact(c));
  json::object structured{{"friends", std::move(friends)}};
  if (sync.me) structured["me"] = records::person(*sync.me);
  if (sync.contacts.empty()) return {text + "Друзей пока нет.", std::move(structured)};

  for (const RemoteContact& c : sync.contacts) text += contactLine(c, acceptHint(c)) + "\n";
  return {std::move(text), std::move(structured)};
}

}  // namespace murvel
