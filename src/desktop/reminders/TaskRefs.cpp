// Refs into a shared owner, or into a vector the refs own.
#include "desktop/reminders/TaskRefs.h"

namespace murvel::desktop {

TaskRefs TaskRefs::owning(std::vector<TaskItem> tasks) {
  auto owned = std::make_shared<const std::vector<TaskItem>>(std::move(tasks));
  std::vector<const TaskItem*> items = pointersTo(*owned);
  return {std::move(owned), std::move(items)};
}

std::vector<const TaskItem*> pointersTo(const std::vector<TaskItem>& tasks) {
  std::vector<const TaskItem*> pointers;
  pointers.reserve(tasks.size());
  for (const TaskItem& task : tasks) pointers.push_back(&task);
  return pointers;
}

}  // namespace murvel::desktop
