// murvel_test_helper: plays "the other program" in cross-process tests.
//   murvel_test_helper hold-lock DIR SECONDS   take the task file lock, say "locked", hold it
#include "core/store/Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "hold-lock" && argc == 4) {
    const std::string lock = std::string(argv[2]) + "/.tasks.lock";
    murvel::UniqueFd fd(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd || ::flock(fd.get(), LOCK_EX) != 0) return 2;
    std::puts("locked");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(std::atof(argv[3]) * 1000)));
    return 0;
  }
  std::fprintf(stderr, "usage: murvel_test_helper hold-lock DIR SECONDS\n");
  return 64;
}
