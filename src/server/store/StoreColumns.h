// The column lists both engines select and insert, in the order their row readers take them:
// one list per table, so that the SQL of the two engines cannot drift apart from the readers.
// Macros, so that they join the statements' literals at compile time.
#pragma once

#define USER_COLUMNS "id, username, username_key, display_name, friend_id, password_hash, created_at, username_skeleton"
#define CONTACT_COLUMNS "id, owner_id, friend_user_id, status, incoming, allow_their_tasks, folder, seq"
#define ATTACHMENT_COLUMNS "id, task_id, name, size, mime, uploader_id, created_at, seq"
#define TASK_COLUMNS                                                                                       \
  "id, creator_id, assignee_id, title, notes, deadline, deadline_has_time, status, close_comment, "       \
  "decline_reason, created_at, updated_at, accepted_at, done_at, confirmed_at, deleted, seq"
