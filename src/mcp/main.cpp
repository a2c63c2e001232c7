// murvel_mcp: the tool server an assistant host starts and talks to over stdin/stdout.
#include "MurvelVersion.h"
#include "core/store/TaskRepository.h"
#include "mcp/Dispatch.h"
#include "mcp/LineLoop.h"
#include "mcp/ServerLog.h"
#include "tools/ToolRegistry.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  // A host starts us with no arguments; "--version" is the one a person may give. Anything else
  // is refused rather than ignored, so that "murvel_mcp --help" does not sit waiting on stdin.
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("murvel_mcp %.*s\n", static_cast<int>(murvel::version.size()), murvel::version.data());
    return 0;
  }
  if (argc > 1) {
    std::fprintf(stderr, "murvel_mcp: неизвестный параметр «%s». Использование: murvel_mcp [--version]\n", argv[1]);
    return 2;
  }
  // A host that goes away must not kill us in the middle of a write to the task file.
  std::signal(SIGPIPE, SIG_IGN);
  // Past a file-size limit a write then fails with EFBIG, which is reported like a full disk,
  // instead of the signal ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
#if defined(__GLIBC__)
  // A call on a large task file moves megabytes at a time: the file, its records, the reply. By
  // default glibc maps such blocks afresh and unmaps them when freed, so every call would fault
  // all of them in again; kept in the heap, the next call reuses the pages.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
  static char stdoutBuffer[65536];
  std::setvbuf(stdout, stdoutBuffer, _IOFBF, sizeof stdoutBuffer);
#if defined(F_SETPIPE_SZ)
  // A listing is megabytes long: through a pipe of the default 64 KiB the host would have to be
  // woken for every 64 KiB of it. Where stdout is no pipe, or the system allows less, nothing
  // changes.
  ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
#endif

  murvel::TaskRepository repo(murvel::TaskRepository::defaultDirectory());
  murvel::ToolRegistry tools(repo);
  // The replies go out as JSON: a text made quoted is written as it is, never needed plain.
  tools.quotedTextOnly();
  murvel::Dispatcher dispatcher(tools);
  murvel::logLine("started, data: " + repo.fileURL().string());

  murvel::runLineLoop(stdin, stdout, dispatcher);
  return 0;
}
