// One input line through the whole server stack (parsing, dispatch, the real tools over a
// temporary data directory). Every reply must be one line of valid JSON.
#include "core/store/TaskRepository.h"
#include "core/text/JsonParse.h"
#include "core/text/JsonWriters.h"
#include "mcp/Dispatch.h"
#include "mcp/LineLoop.h"
#include "tools/ToolRegistry.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace {

struct Server {
  Server() : directory(makeDirectory()), repo(directory), tools(repo), dispatcher(tools) {}
  ~Server() {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  static std::filesystem::path makeDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "murvel-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    ::setenv("MURVEL_SERVER", "http://127.0.0.1:9", 1);  // shared tools must never leave the machine
    return pattern;
  }

  std::filesystem::path directory;
  murvel::TaskRepository repo;
  murvel::ToolRegistry tools;
  murvel::Dispatcher dispatcher;
  unsigned runs = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Server server;
  // Keep the task file small so that every run stays fast.
  if (++server.runs % 500 == 0) std::filesystem::remove(server.directory / "tasks.json");

  const std::string_view line(reinterpret_cast<const char*>(data), size);
  murvel::handleLine(line, server.dispatcher, [](const murvel::Reply& reply) {
    const std::string text = reply.compact();
    if (text.find('\n') != std::string::npos || !murvel::json::tryParse(text)) std::abort();
  });
  return 0;
}
