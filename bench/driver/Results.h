// The figures of one benchmark run, found again by what was measured on whom at which size.
#pragma once

#include "driver/Stats.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murvel::bench {

enum class Subject { murvel, peer, floor };

enum class Measure {
  spawnToInitialize,  // servers: spawn → the "initialize" reply
  write,              // add_task / create_entities
  complete,           // complete_task / add_observations (the entity marked done)
  update,             // update_task / add_observations (a new title noted)
  read,               // list_tasks "all" / read_graph
  readOpen,           // list_tasks "open" on the file with 50 open tasks of 10,000
  peakResident,       // VmHWM at the end of the session
  echoSpawn,          // floor: spawn → first line of the echo process
  durableRewrite,     // floor: read the task file, write a temporary file, fsync, rename, fsync dir
  pipeRoundTrip,      // floor: a request line out, a reply of the read's size back
  peakResidentOpen,   // VmHWM of the session on the file with 50 open tasks
  longInput,          // one tool argument carrying a long text (Figure::input says which)
  peakResidentLongInput,  // VmHWM of the session that sent the long texts
  fileRead,           // floor: read the task file with 50 open tasks of 10,000
  pipeRoundTripWrite, // floor: a request line out, a reply of add_task's size back
  pipeRoundTripOpen,  // floor: a request line out, a reply of the "open" list's size back
  writeAfterOutside,  // add_task / create_entities on the seeded file put back by another program
};

struct Figure {
  Figure(Subject s, Measure m, std::size_t n, std::string why = {})
      : subject(s), measure(m), items(n), note(std::move(why)) {}

  Subject subject = Subject::murvel;
  Measure measure = Measure::read;
  std::size_t items = 0;                    // 0 where the number of stored items does not matter
  std::optional<Summary> ms;                // timings
  std::optional<std::uint64_t> bytes;       // peak resident set
  std::optional<std::uint64_t> anonBytes;   // peak figures: RssAnon at the end of the session
  std::optional<double> cpuMs;              // calls: the server's CPU time (user + system) per call
  std::size_t payloadBytes = 0;             // the last reply line ("\n" included), or the file rewritten
  std::string input;                        // longInput: the tool, the argument and the text sent
  std::string note;                         // why there is no figure
  bool failed = false;                      // the process broke down (not just an error result)
};

class Results {
 public:
  void add(Figure figure) { figures_.push_back(std::move(figure)); }
  const std::vector<Figure>& all() const { return figures_; }
  const Figure* find(Subject subject, Measure measure, std::size_t items) const {
    for (const Figure& f : figures_) {
      if (f.subject == subject && f.measure == measure && f.items == items) return &f;
    }
    return nullptr;
  }

 private:
  std::vector<Figure> figures_;
};

}  // namespace murvel::bench
