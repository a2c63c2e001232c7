#include "tools/shared/SharedTools.h"

#include "core/remote/Account.h"
#include "core/remote/MurvelAPI.h"
#include "tools/ToolError.h"
#include "tools/shared/SharedCatalogue.h"
#include "tools/shared/SharedHandlers.h"

#include <algorithm>
#include <array>
#include <utility>

namespace murvel {

namespace {

using Branch = ToolReply (*)(MurvelAPI&, const json::object&);

// The handler of each tool, by its name in the catalogue.
constexpr std::array<std::pair<std::string_view, Branch>, 8> branches{{
    {"shared_overview", sharedOverview},
    {"friends", friendsList},
    {"send_task", sendTask},
    {"shared_task", sharedTaskDetail},
    {"shared_action", sharedAction},
    {"shared_comment", sharedComment},
    {"attach_file", attachFile},
    {"download_attachment", downloadAttachment},
}};

}  // namespace

SharedTools::SharedTools(std::filesystem::path dataDirectory) : dataDirectory_(std::move(dataDirectory)) {}

json::array SharedTools::sharedTools() const { return sharedToolDescriptors(); }

const std::vector<std::string>& SharedTools::sharedToolNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const json::value& tool : sharedToolDescriptors()) list.emplace_back(tool.at("name").get_string());
    return list;
  }();
  return names;
}

bool SharedTools::isSharedTool(std::string_view name) {
  const auto& names = sharedToolNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

ToolReply SharedTools::callSharedTool(const std::string& name, const json::object& arguments) {
  const std::optional<Account> account = Account::load(dataDirectory_);
  if (!account) throw ToolError("Murvel не подключён к серверу: войдите в приложении (Друзья → Регистрация/Вход).");
  MurvelAPI api(*account);
  if (progress_) api.onTransferProgress(progress_);
  for (const auto& [branchName, run] : branches) {
    if (branchName == name) return run(api, arguments);
  }
  throw ToolError("Неизвестный инструмент " + name);
}

}  // namespace murvel
