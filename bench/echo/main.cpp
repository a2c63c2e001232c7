// murvel_bench_echo: the trivial line-echo process behind the benchmark floors. It answers every
// input line with one output line, flushed at once: the line itself, or, given a byte count as
// its only argument, a line of that many bytes (the pipe round trip of a reply of that size), or,
// given "--sized", a line of as many bytes as the input line says.
// It uses nothing but the C library, so that its start-up is the least a process costs here.
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  std::string fixedReply;
  const bool sized = argc > 1 && std::string(argv[1]) == "--sized";
  const bool fixed = argc > 1 && !sized;
  if (fixed) {
    fixedReply.assign(std::strtoull(argv[1], nullptr, 10), 'x');
    fixedReply.push_back('\n');
  }
  char* line = nullptr;
  std::size_t capacity = 0;
  ssize_t length;
  while ((length = ::getline(&line, &capacity, stdin)) > 0) {
    if (sized) {
      // The newline counts among the bytes asked for.
      const std::size_t asked = std::strtoull(line, nullptr, 10);
      fixedReply.assign(asked > 0 ? asked - 1 : 0, 'x');
      fixedReply.push_back('\n');
    }
    const char* data = fixed || sized ? fixedReply.data() : line;
    const std::size_t size = fixed || sized ? fixedReply.size() : static_cast<std::size_t>(length);
    if (std::fwrite(data, 1, size, stdout) != size || std::fflush(stdout) != 0) break;
  }
  std::free(line);
  return 0;
}
