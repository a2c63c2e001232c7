// The service's records written straight as compact JSON text: the same members in the same
// order as toJson gives them, so the bytes are those of json::compact(toJson(record)). The
// service answers with this form; a sync of thousands of tasks then never exists as a tree.
#pragma once

#include "core/remote/RemoteRecords.h"
#include "core/text/RecordWriter.h"

namespace murvel {

void writeRecord(RecordWriter& out, const RemoteUser& user);
void writeRecord(RecordWriter& out, const RemoteContact& contact);
void writeRecord(RecordWriter& out, const RemoteAttachment& attachment);
void writeRecord(RecordWriter& out, const RemoteHistoryItem& item);
void writeRecord(RecordWriter& out, const RemoteTask& task);
void writeRecord(RecordWriter& out, const AuthResponse& auth);
void writeRecord(RecordWriter& out, const ContactWrap& wrap);
void writeRecord(RecordWriter& out, const InviteResponse& invite);

/// A sync (SyncResponse) written as it is read: the head, then each task as it comes, then the
/// tail. Nothing of a task is kept once it is written.
class SyncWriter {
 public:
  explicit SyncWriter(std::int64_t seq);
  void task(const RemoteTask& task);
  /// The contacts and the user close the record.
  RecordText finish(const std::vector<RemoteContact>& contacts, const std::optional<RemoteUser>& me) &&;

 private:
  RecordWriter out_;
};

/// The whole text of one record.
template <class Record>
RecordText recordText(const Record& record) {
  RecordWriter out;
  writeRecord(out, record);
  return std::move(out).finish();
}

}  // namespace murvel
