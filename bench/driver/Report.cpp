/*
 * Turns the figures of a benchmark run into text tables and judges them against fixed limits. Two
 * readers bring in outside numbers, the micro-benchmark rates and the recorded CPU baseline; four
 * printers look up figures by subject, measure and task count, collect rows in a Table and print
 * it at the end, when all the widths are known. A missing figure does not stop a table: Median
 * carries either a number or the reason there is none, and the row shows a dash. The targets and
 * the side-by-side table share kCalls, floorOf and peerOf, so that their ratios rest on the same
 * numbers.
 */
#include "driver/Report.h"

#include "core/store/Files.h"
#include "core/text/JsonLenient.h"
#include "core/text/JsonParse.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace murvel::bench {

namespace {

constexpr double kMega = 1e6;  // MB here are 10^6 bytes

/// Columns padded to the width of their widest cell, counted in characters, not bytes.
class Table {
 public:
  // The length of `rightAligned` sets the number of columns: cells beyond it are dropped, and a
  // shorter row simply ends early. The header is row 0 and is measured and aligned like the
  // others.
  Table(std::vector<std::string> header, std::vector<bool> rightAligned)
      : rows_{std::move(header)}, right_(std::move(rightAligned)) {}
  void row(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
  // An empty row has no cells to pad, so it prints as a blank line.
  void gap() { rows_.emplace_back(); }

  void print(std::ostream& out) const {
    std::vector<std::size_t> widths(right_.size(), 0);
    for (const auto& r : rows_) {
      for (std::size_t c = 0; c < r.size() && c < widths.size(); ++c) widths[c] = std::max(widths[c], width(r[c]));
    }
    for (const auto& r : rows_) {
      std::string line;
      for (std::size_t c = 0; c < r.size() && c < widths.size(); ++c) {
        // The first pass made widths[c] at least as wide as this cell, so the unsigned subtraction
        // cannot wrap.
        const std::string pad(widths[c] - width(r[c]), ' ');
        line += c == 0 ? "" : "  ";
        // A left-aligned cell at the end of its row gets no padding, which keeps trailing blanks
        // out of the output.
        line += right_[c] ? pad + r[c] : r[c] + (c + 1 < r.size() ? pad : "");
      }
      out << line << '\n';
    }
  }

 private:
  // Counts the bytes that start a character, leaving out UTF-8 continuation bytes. "murvel ÷
  // floor" is 15 bytes but 14 wide; counted in bytes, rows with "÷", "→" or "—" would be out of
  // line.
  static std::size_t width(const std::string& s) {
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char ch) {
      return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    }));
  }
  std::vector<std::vector<std::string>> rows_;
  std::vector<bool> right_;
};

std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

std::string count(std::size_t n) {
  std::string digits = std::to_string(n);
  // Works from the right, so the positions still to come do not shift: 1234567 becomes 1234,567
  // and then 1,234,567. The index is signed because it runs below zero; with three digits it
  // starts at 0 and no comma is added.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), 1, ',');
  return digits;
}

// Two decimals below 10 MB and one from there on: 2,500,000 bytes give "2.50 MB", 12,900,000 give
// "12.9 MB".
std::string megabytes(double bytes) { return fixed(bytes / kMega, bytes < 10 * kMega ? 2 : 1) + " MB"; }

std::string subjectName(Subject subject, const ReportContext& context) {
  // Without a default label a compiler can warn when a new enumerator has no name here; the "?"
  // below is for a value outside the listed cases.
  switch (subject) {
    case Subject::murvel: return "murvel_mcp";
    case Subject::peer: return context.peerLabel;
    case Subject::floor: return "floor";
  }
  return "?";
}

// The same measure is a different tool on each server, so the calls are named by subject; the
// other measures have one name whatever the subject.
std::string measureName(Subject subject, Measure measure) {
  const bool murvel = subject == Subject::murvel;
  switch (measure) {
    case Measure::spawnToInitialize: return "spawn → initialize reply";
    case Measure::write: return murvel ? "add_task (durable)" : "create_entities (1 entity)";
    case Measure::writeAfterOutside:
      return murvel ? "add_task after an outside write" : "create_entities after an outside write";
    case Measure::complete: return murvel ? "complete_task (durable)" : "add_observations (done)";
    case Measure::update: return murvel ? "update_task (durable)" : "add_observations (new title)";
    case Measure::read: return murvel ? "list_tasks \"all\"" : "read_graph";
    case Measure::readOpen: return "list_tasks \"open\" (50 open)";
    case Measure::peakResident: return "peak RSS (VmHWM)";
    case Measure::echoSpawn: return "spawn → echo line";
    case Measure::durableRewrite: return "durable rewrite of the task file";
    case Measure::pipeRoundTrip: return "pipe round trip, reply of the read's size";
    case Measure::pipeRoundTripWrite: return "pipe round trip, reply of add_task's size";
    case Measure::pipeRoundTripOpen: return "pipe round trip, reply of the \"open\" list's size";
    case Measure::fileRead: return "read of the task file (50 open)";
    case Measure::peakResidentOpen: return "peak RSS (VmHWM), 50 open";
    case Measure::longInput: return "a long text";
    case Measure::peakResidentLongInput: return "peak RSS (VmHWM), long texts";
  }
  return "?";
}

std::string payloadNote(const Figure& f) {
  // A note set on the figure replaces the whole text. Otherwise a reply of 1,250,000 bytes at 3.5
  // ms of CPU reads "reply 1.25 MB; CPU 3.50 ms a call"; with no payload the CPU time is left out
  // too.
  if (!f.note.empty()) return f.note;
  if (f.payloadBytes == 0) return "";
  const bool file = f.measure == Measure::durableRewrite || f.measure == Measure::fileRead;
  std::string note = (file ? "file " : "reply ") + megabytes(static_cast<double>(f.payloadBytes));
  if (f.cpuMs) note += "; CPU " + fixed(*f.cpuMs, 2) + " ms a call";
  return note;
}

/// Why a figure cannot take part in a ratio: its own note cut before the details.
std::string whyMissing(const Figure* f, const std::string& what) {
  if (f == nullptr) return what + ": not measured in this run";
  // Without " (" find returns npos, and substr then keeps the whole note.
  const std::string note = f->note.substr(0, f->note.find(" ("));
  return note.empty() ? what + ": no figure" : note;
}

/// A median to compare, or why there is none.
struct Median {
  std::optional<double> ms;
  std::string why;
};

// Accepts a null figure, so the result of a lookup can be passed straight in; `what` names the
// subject when the figure itself has no reason to give.
Median medianOf(const Figure* f, const std::string& what) {
  if (f != nullptr && f->ms) return {f->ms->median, {}};
  return {std::nullopt, whyMissing(f, what)};
}

/// The floor of a call at `items`: what the machine cannot avoid for it, measured in the same run.
/// A change: a durable rewrite of the file and a pipe round trip of its reply's size; the full
/// list: the round trip of its reply; the "open" list: a read of its file and the round trip.
Median floorOf(const Results& results, Measure call, std::size_t items) {
  std::vector<Measure> parts;
  // Each call in kCalls needs a case here, or its floor rows show "no floor" in place of a ratio.
  switch (call) {
    case Measure::write:
    case Measure::writeAfterOutside:
    case Measure::complete:
    case Measure::update: parts = {Measure::durableRewrite, Measure::pipeRoundTripWrite}; break;
    case Measure::read: parts = {Measure::pipeRoundTrip}; break;
    case Measure::readOpen: parts = {Measure::fileRead, Measure::pipeRoundTripOpen}; break;
    default: return {std::nullopt, "no floor"};
  }
  // Adds the medians of the parts: a rewrite of 4.00 ms and a round trip of 0.50 ms make a floor
  // of 4.50 ms, so a target of 1.5 allows 6.75 ms.
  double sum = 0;
  for (const Measure part : parts) {
    const Median median = medianOf(results.find(Subject::floor, part, items), "floor");
    // One missing part leaves the whole floor missing, because a partial sum would be too low and
    // make the ratio look worse than it is.
    if (!median.ms) return median;
    sum += *median.ms;
  }
  return {sum, {}};
}

/// The peer's figure for the same kind of call: the "open" list is compared with its full read.
Median peerOf(const Results& results, Measure call, std::size_t items, const ReportContext& context) {
  return medianOf(results.find(Subject::peer, call == Measure::readOpen ? Measure::read : call, items),
                  context.peerLabel);
}

void ratioRow(Table& table, const std::string& label, const Median& value, const Median& basis, double target) {
  const std::string targetText = "≤ " + fixed(target, 2) + " ×";
  if (!value.ms || !basis.ms) {
    // When both sides are missing, the reason of the measured value is the one shown.
    table.row({label, "—", targetText, "—", !value.ms ? value.why : basis.why});
    return;
  }
  const double ratio = *value.ms / *basis.ms;
  // The unrounded ratio is judged: 3.00 ms against 2.40 ms is 1.25 and passes a target of 1.5,
  // while 1.504 is a MISS although it prints as "1.50 ×".
  table.row({label, fixed(ratio, 2) + " ×", targetText, ratio <= target ? "PASS" : "MISS",
             fixed(*value.ms, 2) + " ms vs " + fixed(*basis.ms, 2) + " ms"});
}

// Takes the figures themselves; the two names show up only in the reason for a figure that is
// missing.
void ratioRow(Table& table, const std::string& label, const Figure* numerator, const Figure* denominator,
              const std::string& denominatorName, double target) {
  ratioRow(table, label, medianOf(numerator, "murvel_mcp"), medianOf(denominator, denominatorName), target);
}

/// murvel_mcp's calls, in the order of the tables, and the name of each.
struct Call {
  Measure measure;
  const char* name;      // as the tables show it
  // Must hold no blank, since readCpuBaseline splits its lines at blanks. Changing a key cuts the
  // call off from the figures already recorded under it.
  const char* key;       // in the CPU baseline file
  double floorTarget;    // murvel ÷ floor at most
};
// Highest allowed murvel ÷ peer, the same for each call: against a peer at 10 ms, murvel may take
// 3.3 ms.
constexpr double kPeerTarget = 0.33;
// The row order of the target, side-by-side and CPU tables. An entry added here appears in all
// three, and needs a floor in floorOf and a matching peer measure to get its ratios.
constexpr Call kCalls[] = {
    {Measure::write, "add_task", "add_task", 1.5},
    {Measure::writeAfterOutside, "add_task after an outside write", "add_task_after_outside", 1.5},
    {Measure::complete, "complete_task", "complete_task", 1.5},
    {Measure::update, "update_task", "update_task", 1.5},
    {Measure::read, "list_tasks \"all\"", "list_tasks_all", 2},
    {Measure::readOpen, "list_tasks \"open\" (50 open)", "list_tasks_open", 2},
};

/// Where a call is measured: every size, or only the file with few open tasks.
bool callAt(const Call& call, std::size_t items, const ReportContext& context) {
  return call.measure == Measure::readOpen ? items == context.openFileItems : true;
}

std::string ratioText(const Median& value, const Median& basis) {
  return value.ms && basis.ms ? fixed(*value.ms / *basis.ms, 2) + " ×" : "—";
}

std::string msText(const Median& median) { return median.ms ? fixed(*median.ms, 2) + " ms" : "—"; }

void rateRow(Table& table, const std::string& label, const std::optional<Rate>& rate, const std::string& note) {
  constexpr double kTarget = 300;
  if (!rate) {
    table.row({label, "—", "≥ 300 MB/s", "—", note});
    return;
  }
  const double mbps = rate->bytesPerSecond / kMega;
  // More is better here, so the comparison is turned round from the other rows. The rate is judged
  // before rounding: 299.6 prints as 300 MB/s and is still a MISS.
  table.row({label, fixed(mbps, 0) + " MB/s", "≥ 300 MB/s", mbps >= kTarget ? "PASS" : "MISS",
             "slowest: " + rate->benchmark + " (CPU time)"});
}

void residentRow(Table& table, const Results& results, std::size_t items, double limitMb) {
  const std::string label = "peak RSS at " + count(items) + " tasks";
  const std::string targetText = "≤ " + fixed(limitMb, 0) + " MB";
  const Figure* peak = results.find(Subject::murvel, Measure::peakResident, items);
  if (peak == nullptr || !peak->bytes) {
    table.row({label, "—", targetText, "—", whyMissing(peak, "murvel_mcp")});
    return;
  }
  const double mb = static_cast<double>(*peak->bytes) / kMega;
  const Figure* read = results.find(Subject::murvel, Measure::read, items);
  // A median for the full list shows that the tasks were really loaded. The peak is judged either
  // way, but without that read the basis column says that it covers less.
  const bool loaded = read != nullptr && read->ms;
  table.row({label, megabytes(static_cast<double>(*peak->bytes)), targetText, mb <= limitMb ? "PASS" : "MISS",
             loaded ? "after the writes and reads" : "tasks never loaded: list_tasks not available"});
}

// The heap (RssAnon: anonymous memory, no mapped files) after the writes and reads.
void heapRow(Table& table, const Results& results, std::size_t items, double limitMb) {
  const std::string label = "heap (RssAnon) at " + count(items) + " tasks";
  const std::string targetText = "≤ " + fixed(limitMb, 1) + " MB";
  const Figure* peak = results.find(Subject::murvel, Measure::peakResident, items);
  if (peak == nullptr || !peak->anonBytes) {
    // Two different gaps: no figure at all for this size, or a session whose peak was recorded
    // without its anonymous memory.
    table.row({label, "—", targetText, "—", peak == nullptr ? whyMissing(peak, "murvel_mcp") : "RssAnon could not be read"});
    return;
  }
  const double mb = static_cast<double>(*peak->anonBytes) / kMega;
  table.row({label, megabytes(static_cast<double>(*peak->anonBytes)), targetText, mb <= limitMb ? "PASS" : "MISS",
             "at the end of the session"});
}

// The time to answer one long text, the worst of its calls: quadratic work shows as seconds.
void longInputRow(Table& table, const Figure& f) {
  constexpr double kLimitMs = 1000;
  if (!f.ms) {
    table.row({f.input, "—", "< 1 s", "—", f.note});
    return;
  }
  const double worst = f.ms->p95;
  // The limit itself does not pass: 1000 ms is a MISS, whereas the ratio, memory and rate rows
  // accept a value equal to their target.
  table.row({f.input, fixed(worst, 0) + " ms", "< 1 s", worst < kLimitMs ? "PASS" : "MISS",
             "slowest of " + std::to_string(f.ms->count) + ", on " + count(f.items) + " tasks; reply " +
                 megabytes(static_cast<double>(f.payloadBytes))});
}

// Lets the rows for fixed sizes be left out of a run that did not include them, instead of being
// listed as missing.
bool measured(const ReportContext& context, std::size_t items) {
  return std::find(context.sizes.begin(), context.sizes.end(), items) != context.sizes.end();
}

}  // namespace

// Keeps the slowest decode and encode rate found in the results. Whatever goes wrong ends up in
// `note` rather than in an exception, and rateRow prints that note for a rate that is absent.
CodecRates readCodecRates(const std::string& microResultsJson) {
  CodecRates rates;
  if (microResultsJson.empty()) {
    rates.note = "micro-benchmark results not given (--micro-results)";
    return rates;
  }
  const std::optional<std::string> text = readFileIfExists(microResultsJson);
  const std::optional<json::value> doc = text ? json::tryParse(*text) : std::nullopt;
  // Points into `doc`, which therefore has to live until the loop below is done.
  const json::array* benchmarks = doc && doc->is_object() ? json::optArray(doc->get_object(), "benchmarks") : nullptr;
  if (benchmarks == nullptr) {
    rates.note = "no micro-benchmark results in " + microResultsJson;
    return rates;
  }
  for (const json::value& entry : *benchmarks) {
    const json::object* b = entry.if_object();
    if (b == nullptr) continue;
    const std::string name = json::optString(*b, "name").value_or("");
    // Of the aggregates of repeated runs only the median is a rate; mean and stddev are not.
    if (json::optString(*b, "run_type").value_or("") == "aggregate" &&
        json::optString(*b, "aggregate_name").value_or("") != "median") {
      continue;
    }
    const json::value* rate = b->if_contains("bytes_per_second");
    // An entry without a byte rate cannot be compared with a MB/s target, so it is passed over.
    if (rate == nullptr || !rate->is_number()) continue;
    const double value = rate->to_number<double>();
    for (auto [prefix, slot] : {std::pair{"BM_TaskFileDecode", &rates.decode}, std::pair{"BM_TaskFileEncode", &rates.encode}}) {
      // Matching by prefix takes in all the variants of a benchmark. The lowest value stays: 450
      // MB/s followed by 380 MB/s leaves 380, with the name of the benchmark that gave it.
      if (name.starts_with(prefix) && (!*slot || value < (*slot)->bytesPerSecond)) *slot = Rate{value, name};
    }
  }
  if (!rates.decode || !rates.encode) rates.note = "not measured yet: no BM_TaskFileDecode/Encode benchmark";
  return rates;
}

void printFigures(const Results& results, const ReportContext& context, std::ostream& out) {
  Table table({"figure", "items", "median", "p95", "note"}, {false, true, true, true, false});
  // By size, then our server, the peer and the floors.
  std::vector<Figure> figures = results.all();
  // A stable sort keeps figures of the same size and subject in the order of results.all(). The
  // order of subjects follows the enumerators of Subject, and figures without a task count (0)
  // come first.
  std::stable_sort(figures.begin(), figures.end(), [](const Figure& a, const Figure& b) {
    return a.items != b.items ? a.items < b.items : a.subject < b.subject;
  });
  for (std::size_t i = 0; i < figures.size(); ++i) {
    const Figure& f = figures[i];
    // Works because the figures are sorted by size; a blank line then separates the groups.
    if (i > 0 && f.items != figures[i - 1].items) table.gap();
    const std::string name =
        subjectName(f.subject, context) + ": " + (f.input.empty() ? measureName(f.subject, f.measure) : f.input);
    const std::string items = f.items == 0 ? "—" : count(f.items);
    if (f.measure == Measure::peakResident || f.measure == Measure::peakResidentOpen ||
        f.measure == Measure::peakResidentLongInput) {
      const std::string anon = f.anonBytes ? "RssAnon " + megabytes(static_cast<double>(*f.anonBytes)) + " at the end" : "";
      // A peak is a single reading, so the p95 column stays empty. The figure's own note takes the
      // place of the anonymous memory.
      table.row({name, items, f.bytes ? megabytes(static_cast<double>(*f.bytes)) : "—", "", f.note.empty() ? anon : f.note});
    } else if (f.ms) {
      table.row({name, items, fixed(f.ms->median, 2) + " ms", fixed(f.ms->p95, 2) + " ms", payloadNote(f)});
    } else {
      table.row({name, items, "—", "—", f.note});
    }
  }
  table.print(out);
}

// Start-up is judged at each size of the run, the calls and memory at the fixed sizes 1,000 and
// 10,000 if they were measured, and each long text in a row of its own.
void printTargets(const Results& results, const CodecRates& codec, const ReportContext& context, std::ostream& out) {
  Table table({"target (medians)", "value", "target", "result", "basis"}, {false, true, false, false, false});
  for (std::size_t n : context.sizes) {
    ratioRow(table, "spawn → initialize ÷ echo floor, " + count(n) + " tasks",
             results.find(Subject::murvel, Measure::spawnToInitialize, n),
             results.find(Subject::floor, Measure::echoSpawn, n), "echo floor", 1.5);
  }
  // Against the floors, then against the peer, at 1,000 and 10,000 tasks.
  const std::vector<std::size_t> large = {1000, 10000};
  // The outer loop puts the floor rows of all the calls ahead of the first peer row.
  for (const bool againstPeer : {false, true}) {
    for (const Call& call : kCalls) {
      for (const std::size_t n : large) {
        // callAt keeps the "open" list to the one size whose file has few open tasks, so it gets
        // at most one row in each half.
        if (!measured(context, n) || !callAt(call, n, context)) continue;
        const Median value = medianOf(results.find(Subject::murvel, call.measure, n), "murvel_mcp");
        if (againstPeer) {
          ratioRow(table, std::string(call.name) + " ÷ " + context.peerLabel + ", " + count(n), value,
                   peerOf(results, call.measure, n, context), kPeerTarget);
        } else {
          ratioRow(table, std::string(call.name) + " ÷ floor, " + count(n), value, floorOf(results, call.measure, n),
                   call.floorTarget);
        }
      }
    }
  }
  rateRow(table, "task-file decode (micro-benchmark)", codec.decode, codec.note);
  rateRow(table, "task-file encode (micro-benchmark)", codec.encode, codec.note);
  if (measured(context, 1000)) residentRow(table, results, 1000, 10);
  if (measured(context, 10000)) residentRow(table, results, 10000, 40);
  if (measured(context, 10000)) heapRow(table, results, 10000, 12.9);
  for (const Figure& f : results.all()) {
    if (f.measure == Measure::longInput) longInputRow(table, f);
  }
  table.print(out);
}

void printSideBySide(const Results& results, const ReportContext& context, std::ostream& out) {
  Table table({"call (medians)", "tasks", "murvel_mcp", context.peerLabel, "floor", "murvel ÷ floor", "murvel ÷ peer"},
              {false, true, true, true, true, true, true});
  bool first = true;
  for (const std::size_t n : context.sizes) {
    // No blank line before the first size, which would split the header from its rows.
    if (!first) table.gap();
    first = false;
    for (const Call& call : kCalls) {
      if (!callAt(call, n, context)) continue;
      // The reason for a missing median is not shown in this table; its cell and the ratios that
      // need it become dashes.
      const Median value = medianOf(results.find(Subject::murvel, call.measure, n), "murvel_mcp");
      const Median peer = peerOf(results, call.measure, n, context);
      const Median floor = floorOf(results, call.measure, n);
      table.row({call.name, count(n), msText(value), msText(peer), msText(floor), ratioText(value, floor),
                 ratioText(value, peer)});
    }
  }
  out << "Side by side (the peer's \"open\" figure is its full read; floors as in the targets):\n";
  table.print(out);
}

void printCpu(const Results& results, const ReportContext& context, std::ostream& out) {
  // A rise of more than this over the recorded figure is shown as a regression.
  constexpr double kTolerance = 1.2;
  Table table({"server CPU a call (user + system)", "tasks", "now", "baseline", "ratio", "result"},
              {false, true, true, true, true, false});
  // Collected while the table is filled, so that the two list the same calls, and printed after
  // it.
  std::string lines;
  for (const std::size_t n : context.sizes) {
    for (const Call& call : kCalls) {
      if (!callAt(call, n, context)) continue;
      const Figure* f = results.find(Subject::murvel, call.measure, n);
      // A call without a CPU figure is left out entirely, from the table and from the baseline
      // lines.
      if (f == nullptr || !f->cpuMs) continue;
      const auto recorded = context.cpuBaseline.ms.find({call.key, n});
      const bool known = recorded != context.cpuBaseline.ms.end();
      // The 0 only fills the slot when there is no baseline; `known` is tested before the ratio is
      // printed or judged.
      const double ratio = known ? *f->cpuMs / recorded->second : 0;
      // Against a recorded 2.00 ms, 2.30 ms gives 1.15 and passes, while 2.50 ms gives 1.25 and is
      // a REGRESSION.
      table.row({call.name, count(n), fixed(*f->cpuMs, 2) + " ms", known ? fixed(recorded->second, 2) + " ms" : "—",
                 known ? fixed(ratio, 2) + " ×" : "—", !known ? "no baseline" : ratio <= kTolerance ? "PASS" : "REGRESSION"});
      // In the format readCpuBaseline reads: key, size, milliseconds. The size goes through
      // to_string and not count, because "1,000" would be read as 1 and the line then dropped.
      lines += std::string(call.key) + " " + std::to_string(n) + " " + fixed(*f->cpuMs, 2) + "\n";
    }
  }
  out << "CPU time of the server per call (mean), beside the baseline (" << context.cpuBaseline.source
      << "; a regression is a rise of more than " << fixed((kTolerance - 1) * 100, 0) << " %):\n";
  table.print(out);
  out << "\nThis run's figures, as lines of a baseline file:\n" << lines;
}

// A missing file is no error: the map stays empty, the calls show "no baseline", and `source` says
// why in the heading of the table.
CpuBaseline readCpuBaseline(const std::string& file) {
  CpuBaseline baseline;
  const std::optional<std::string> text = file.empty() ? std::nullopt : readFileIfExists(file);
  if (!text) {
    baseline.source = file.empty() ? "no baseline file given" : "no baseline: " + file + " not found";
    return baseline;
  }
  baseline.source = file;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    // Cuts a comment off; without a "#" find returns npos and the line stays whole.
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    std::string call;
    std::size_t items = 0;
    double ms = 0;
    // "add_task 1000 2.35" is stored as 2.35 under add_task and 1000. A blank line or one without
    // all three fields is skipped, and a repeated key keeps its last value.
    if (fields >> call >> items >> ms) baseline.ms[{call, items}] = ms;
  }
  return baseline;
}

}  // namespace murvel::bench
