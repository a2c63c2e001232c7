/*
 * Turns one tool call into a signed-in client and a handler run. The account is read from disk at
 * the start of the call, so a sign-in made in the app counts from the next call on.
 */
#include "tools/shared/SharedTools.h"

#include <utility>

#include "core/remote/Account.h"
#include "tools/ToolError.h"

namespace murvel {

SharedTools::SharedTools(std::filesystem::path dataDirectory) : dataDirectory_(std::move(dataDirectory)) {}

ToolReply SharedTools::run(const SharedToolEntry& tool, const json::object& arguments) {
  const std::optional<Account> account = Account::load(dataDirectory_);
  if (!account) throw ToolError("Murvel не подключён к серверу: войдите в приложении (Друзья → Регистрация/Вход).");
  MurvelAPI api(*account);
  if (progress_) api.onTransferProgress(progress_);
  return tool.run(api, arguments);
}

}  // namespace murvel
