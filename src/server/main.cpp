// murvel_server: the self-hosted Murvel service. Wiring only; see cli/ServerCommand.h.
#include "server/cli/ServerCommand.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char** argv) {
  // A large reply (a sync of thousands of tasks) is megabytes of text, written and freed each
  // time. By default the allocator hands such memory back to the system as soon as it is free,
  // and the next reply then pays a page fault for every 4 KiB it writes: a fifth of the time of
  // a large sync. Keeping up to this much free memory per arena lets the next reply reuse it.
  // What a burst of connections leaves behind beyond that is trimmed once the burst is over
  // (HttpServer).
#if defined(__GLIBC__)
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
  return murvel::server::runServerCommand(argc, argv);
}
