// Stored rows turned into the wire records as one user sees them: `direction`, `counterpart`,
// the contact's `incoming_request`, `i_can_assign`, `they_can_assign` and the task's `folder`
// are all relative to the asking user.
#pragma once

#include "core/remote/RemoteRecords.h"
#include "server/store/ServiceStore.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace murvel::server {

class RecordBuilder {
 public:
  RecordBuilder(StoreTx& tx, std::int64_t viewer) : tx_(tx), viewer_(viewer) {}

  /// The user as read once per builder; the reference lasts as long as the builder.
  const RemoteUser& user(std::int64_t id);
  RemoteContact contact(const ContactRow& mine);
  /// The task with the given attachments and no history.
  RemoteTask task(const TaskRow& row, const std::vector<AttachmentRow>& files);
  /// The same written over `into` (its history left as it is): a sync fills one record for
  /// thousands of rows, reusing its strings instead of making new ones.
  void fillTask(RemoteTask& into, const TaskRow& row, const std::vector<AttachmentRow>& files);
  /// The task with its attachments and its history, read from the store.
  RemoteTask fullTask(const TaskRow& row);
  /// The same from rows the caller already holds: a change that made them need not read them back.
  RemoteTask fullTask(const TaskRow& row, const std::vector<AttachmentRow>& files, const std::vector<HistoryRow>& history);
  RemoteAttachment attachment(const AttachmentRow& row);
  /// The viewer's contacts, in the order they were made.
  std::vector<RemoteContact> contacts();

 private:
  std::optional<RemoteUser> optUser(const std::optional<std::int64_t>& id);
  const std::unordered_map<std::int64_t, std::string>& folders();

  StoreTx& tx_;
  std::int64_t viewer_;
  std::unordered_map<std::int64_t, RemoteUser> users_;
  std::optional<std::unordered_map<std::int64_t, std::string>> folders_;  // by friend, non-empty only
};

}  // namespace murvel::server
