// The records that cross the wire to the remote service, their strict JSON reading, their
// writing (absent members are left out, never written as null) and the derived properties by
// which shared tasks are sorted and labelled.
//
// Time stamps stay the text the server sent; RemoteTask::date converts one on demand.
#pragma once

#include "core/model/RecordHash.h"
#include "core/text/Json.h"
#include "core/text/Time.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace murvel {

/// A user of the service. Identity: id.
struct RemoteUser {
  std::int64_t id = 0;
  std::string username;
  std::string display_name;
  std::string friend_id;  // the public id by which others add this user as a friend

  bool operator==(const RemoteUser&) const = default;
};

/// A friendship as the signed-in user sees it. Identity: id.
struct RemoteContact {
  std::int64_t id = 0;
  std::optional<RemoteUser> user;
  std::string status;  // "active" once confirmed
  bool incoming_request = false;
  bool i_can_assign = false;
  bool they_can_assign = false;
  std::string folder;

  /// The friendship is in force: status is exactly "active".
  bool isActive() const { return status == "active"; }
  bool operator==(const RemoteContact&) const = default;
};

/// A file attached to a shared task. Identity: id.
struct RemoteAttachment {
  std::string id;
  std::string name;
  std::int64_t size = 0;
  std::string mime;
  std::optional<RemoteUser> uploader;
  std::string created_at;

  bool operator==(const RemoteAttachment&) const = default;
};

/// One entry of a shared task's history. Identity: seq.
struct RemoteHistoryItem {
  std::int64_t seq = 0;
  std::optional<RemoteUser> actor;
  std::string kind;
  std::optional<std::string> text;
  std::string created_at;

  std::int64_t id() const { return seq; }
  bool operator==(const RemoteHistoryItem&) const = default;
};

/// A shared task. Identity: id.
struct RemoteTask {
  std::string id;
  std::string direction;  // "incoming" when it was given to the signed-in user
  std::optional<RemoteUser> creator;
  std::optional<RemoteUser> assignee;
  std::optional<RemoteUser> counterpart;
  std::optional<std::string> folder;
  std::string title;
  std::string notes;
  std::optional<std::string> deadline;  // "YYYY-MM-DD" or an ISO 8601 date-time
  bool deadline_has_time = false;
  std::string status;  // "pending", "accepted", "declined", "done", "confirmed", or the server's own
  std::optional<std::string> close_comment;
  std::optional<std::string> decline_reason;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> accepted_at;
  std::optional<std::string> done_at;
  std::optional<std::string> confirmed_at;
  bool deleted = false;
  std::vector<RemoteAttachment> attachments;
  std::int64_t seq = 0;
  std::optional<std::vector<RemoteHistoryItem>> history;

  bool isIncoming() const { return direction == "incoming"; }
  /// Not deleted, and "pending", "accepted" or "done".
  bool isOpen() const;
  /// The signed-in user has to act: an incoming task that is "pending" or "accepted", or a task
  /// given away that is "done"; never a deleted one.
  bool needsMe() const;
  /// The Russian status label: "удалена", "новая — примите", "в работе", …; a status this
  /// program does not know comes back unchanged.
  std::string statusTitle() const;

  /// Reads "2025-03-01T15:00:00+03:00" (no fraction) as that instant and "2025-03-01" as
  /// midnight UTC of that day; anything else, or nothing, gives nothing.
  static std::optional<Instant> date(const std::optional<std::string>& text);
  /// date(deadline); a day-only deadline is midnight UTC whatever deadline_has_time says.
  std::optional<Instant> deadlineDate() const { return date(deadline); }

  bool operator==(const RemoteTask&) const = default;
};

/// The answer of a synchronisation.
struct SyncResponse {
  std::int64_t seq = 0;
  std::optional<RemoteUser> me;
  std::vector<RemoteTask> tasks;
  std::vector<RemoteContact> contacts;
};

/// The reply of /register and /login.
struct AuthResponse {
  std::string token;
  RemoteUser user;
};

/// The reply of the contact operations that return one contact.
struct ContactWrap {
  RemoteContact contact;
};

/// The reply of /invites.
struct InviteResponse {
  std::string code;
  std::string expires_at;
};

/// Strict reading: a required member must be present with its JSON type, an optional one may be
/// missing or null, unknown members are ignored. Throws json::DecodeError naming the member
/// below `path` ("tasks[3].attachments: missing").
template <class Record>
Record fromJson(const json::value& v, const std::string& path = "");

template <>
RemoteUser fromJson<RemoteUser>(const json::value& v, const std::string& path);
template <>
RemoteContact fromJson<RemoteContact>(const json::value& v, const std::string& path);
template <>
RemoteAttachment fromJson<RemoteAttachment>(const json::value& v, const std::string& path);
template <>
RemoteHistoryItem fromJson<RemoteHistoryItem>(const json::value& v, const std::string& path);
template <>
RemoteTask fromJson<RemoteTask>(const json::value& v, const std::string& path);
template <>
SyncResponse fromJson<SyncResponse>(const json::value& v, const std::string& path);
template <>
AuthResponse fromJson<AuthResponse>(const json::value& v, const std::string& path);
template <>
ContactWrap fromJson<ContactWrap>(const json::value& v, const std::string& path);
template <>
InviteResponse fromJson<InviteResponse>(const json::value& v, const std::string& path);

/// Writing: every present field, members named as the fields; absent ones are left out.
json::object toJson(const RemoteUser& user);
json::object toJson(const RemoteContact& contact);
json::object toJson(const RemoteAttachment& attachment);
json::object toJson(const RemoteHistoryItem& item);
json::object toJson(const RemoteTask& task);
json::object toJson(const SyncResponse& sync);
json::object toJson(const AuthResponse& auth);
json::object toJson(const ContactWrap& wrap);
json::object toJson(const InviteResponse& invite);

/// Hashes over all fields, for sets and maps of records (see RecordHash).
std::size_t hashValue(const RemoteUser& user);
std::size_t hashValue(const RemoteContact& contact);
std::size_t hashValue(const RemoteAttachment& attachment);
std::size_t hashValue(const RemoteHistoryItem& item);
std::size_t hashValue(const RemoteTask& task);

}  // namespace murvel
