// murvel_mcp: the tool server an assistant host starts and talks to over stdin/stdout.
#include "core/store/TaskRepository.h"
#include "mcp/DeferredTools.h"
#include "mcp/Dispatch.h"
#include "mcp/LineLoop.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace {

// The only line the server ever writes to stderr, in one write.
void log(const std::string& message) {
  const std::string line = "[murvel-mcp] " + message + "\n";
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

int main() {
  // A host that goes away must not kill us in the middle of a write to the task file.
  std::signal(SIGPIPE, SIG_IGN);
  // Past a file-size limit a write then fails with EFBIG, which is reported like a full disk,
  // instead of the signal ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  static char stdoutBuffer[65536];
  std::setvbuf(stdout, stdoutBuffer, _IOFBF, sizeof stdoutBuffer);

  murvel::TaskRepository repo(murvel::TaskRepository::defaultDirectory());
  murvel::DeferredTools tools(repo);
  murvel::Dispatcher dispatcher(tools);
  log("started, data: " + repo.fileURL().string());

  murvel::runLineLoop(stdin, stdout, dispatcher);
  return 0;
}
