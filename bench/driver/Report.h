// The printed outcome of a benchmark run: every figure, then the target ratios with PASS/MISS.
#pragma once

#include "driver/Results.h"

#include <cstddef>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace murvel::bench {

/// The task-file codec rates from the micro-benchmarks' JSON output: the slowest size of the
/// benchmarks named BM_TaskFileDecode… and BM_TaskFileEncode…, in bytes of CPU time per second
/// (Google Benchmark's rate).
struct Rate {
  double bytesPerSecond = 0;
  std::string benchmark;  // the name of the slowest run, e.g. BM_TaskFileDecode/10000
};
struct CodecRates {
  std::optional<Rate> decode;
  std::optional<Rate> encode;
  std::string note;  // why a rate is missing
};
CodecRates readCodecRates(const std::string& microResultsJson);

/// The server's CPU time per call recorded earlier, by call and number of tasks: the figure each
/// run's is printed beside, so that a rise shows. The file has one "<call> <tasks> <ms>" a line
/// ("add_task 10000 9.5"; calls as cpuCallKey names them); "#" starts a comment.
struct CpuBaseline {
  std::map<std::pair<std::string, std::size_t>, double> ms;
  std::string source;  // the file, or why there is none
};
CpuBaseline readCpuBaseline(const std::string& file);

struct ReportContext {
  std::string peerLabel;              // how the peer is named in the tables
  std::vector<std::size_t> sizes;     // the numbers of stored items measured
  std::size_t openFileItems = 0;      // size of the file with few open tasks
  CpuBaseline cpuBaseline;
};

void printFigures(const Results& results, const ReportContext& context, std::ostream& out);
/// Each of murvel_mcp's calls beside the peer and its floor, with both ratios, at every size.
void printSideBySide(const Results& results, const ReportContext& context, std::ostream& out);
void printTargets(const Results& results, const CodecRates& codec, const ReportContext& context, std::ostream& out);
/// The server's CPU time per call beside the recorded baseline; the lines for a new baseline file.
void printCpu(const Results& results, const ReportContext& context, std::ostream& out);

}  // namespace murvel::bench
