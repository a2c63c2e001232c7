/*
 * Checks the text lines that shared tasks, their attachments and their history turn into. Each
 * case starts from a sample record and sets only the fields that matter, so the expected line
 * shows how direction, status and absent values choose the wording. The task cases build on one
 * another by copying, which leaves fields of an earlier status in place on purpose: the status
 * alone must decide which of them is shown.
 */
#include "tools/shared/SharedLines.h"

#include "support/RemoteSamples.h"

#include <gtest/gtest.h>

namespace murvel {
namespace {

using testing::sampleTask;
using testing::sampleUser;

TEST(SharedLines, TaskLine) {
  // The id is cut to a1b2c3d4, the deadline to its minutes, and each line of the notes is indented
  // by four spaces, with \r\n counting as one break.
  RemoteTask full = sampleTask("a1b2c3d4e5f6", "Купить хлеб");
  full.counterpart = sampleUser(2, "masha");
  full.deadline = "2026-12-12T15:00:00Z";
  full.attachments.resize(2);
  full.notes = "Белый\nи чёрный\r\nи батон";

  RemoteTask declined = sampleTask("d1", "Отказ");
  declined.direction = "outgoing";
  declined.status = "declined";
  declined.decline_reason = "Некогда";
  declined.close_comment = "не показывается";

  // The copy keeps the decline reason, which must give way to the closing comment once the status
  // is done.
  RemoteTask done = declined;
  done.status = "done";
  done.close_comment = "Сделано";

  // With no closing comment there is no second line, although the decline reason is still set.
  RemoteTask confirmedWithoutComment = declined;
  confirmedWithoutComment.status = "confirmed";
  confirmedWithoutComment.close_comment.reset();

  // A deadline that is present but empty still gets its label, so the expected line ends in a
  // space.
  RemoteTask emptyDeadline = sampleTask("e1", "Срок");
  emptyDeadline.deadline = "";
  RemoteTask dayDeadline = sampleTask("e2", "День");
  dayDeadline.deadline = "2026-12-12";

  struct Case {
    std::string_view name;
    RemoteTask task;
    std::string_view line;
  };
  const Case cases[] = {
      {"full", full,
       "• [a1b2c3d4] Купить хлеб — от Анна 2, новая — примите, срок 2026-12-12T15:00, файлов: 2\n"
       "    Белый\n    и чёрный\n    и батон"},
      {"declined", declined, "• [d1] Отказ — для ?, отклонена\n    Причина отказа: Некогда"},
      {"done", done, "• [d1] Отказ — для ?, сделана — подтвердите\n    Как закрыта: Сделано"},
      {"confirmed without comment", confirmedWithoutComment, "• [d1] Отказ — для ?, закрыта"},
      {"empty deadline", emptyDeadline, "• [e1] Срок — от ?, новая — примите, срок "},
      {"day deadline", dayDeadline, "• [e2] День — от ?, новая — примите, срок 2026-12-12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sharedLine(c.task), c.line);
  }
}

TEST(SharedLines, IdsCountUserPerceivedCharacters) {
  // Eight characters, the last two written as a letter and a combining accent.
  const std::string id = "abcdefge\u0301xyz";
  // The result has nine code points in ten bytes: a to g, then e with its accent as the eighth
  // character. A cut after eight code points would lose the accent.
  EXPECT_EQ(shortId(id), "abcdefge\u0301");
}

TEST(SharedLines, AttachmentAndHistoryLines) {
  RemoteAttachment attachment;
  attachment.id = "att1";
  attachment.name = "report.pdf";
  attachment.size = 12'000;
  EXPECT_EQ(attachmentLine(attachment), "• report.pdf (12 KB, id att1)");

  // With neither actor nor text the line has a question mark for the name and ends at the kind,
  // without a dash.
  RemoteHistoryItem item;
  item.kind = "comment";
  item.created_at = "2025-03-02T10:00:00Z";
  EXPECT_EQ(historyLine(item), "• 2025-03-02T10:00 ?: comment");
  item.actor = sampleUser(2);
  item.text = "Не забудь";
  EXPECT_EQ(historyLine(item), "• 2025-03-02T10:00 Анна 2: comment — Не забудь");
}

}  // namespace
}  // namespace murvel
