// What a deadline phrase in the add bar means, shown before Enter: the deadline label the task
// would get, or the tools' own refusal of a phrase no form fits.
#pragma once

#include "core/text/Time.h"
#include "tools/local/TaskRenderer.h"

#include <QString>

namespace murvel::desktop {

struct DeadlinePreview {
  QString text;        ///< empty for an empty phrase or one that clears the deadline
  bool understood = true;
};

/// The preview of `phrase` at `now`: "срок 18 дек., 15:00 — завтра", or "Не понял срок «…». …".
/// Pure: reads no clock and no file.
DeadlinePreview previewDeadline(const TaskRenderer& renderer, const QString& phrase, Instant now);

}  // namespace murvel::desktop
