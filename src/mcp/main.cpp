// murvel_mcp: the tool server an assistant host starts and talks to over stdin/stdout.
#include "core/store/TaskRepository.h"
#include "mcp/Dispatch.h"
#include "mcp/LineLoop.h"
#include "mcp/ServerLog.h"
#include "tools/ToolRegistry.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <csignal>
#include <cstdio>

int main() {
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

  murvel::TaskRepository repo(murvel::TaskRepository::defaultDirectory());
  murvel::ToolRegistry tools(repo);
  murvel::Dispatcher dispatcher(tools);
  murvel::logLine("started, data: " + repo.fileURL().string());

  murvel::runLineLoop(stdin, stdout, dispatcher);
  return 0;
}
