// The hot paths of a check, one at a time: number conversions, the number
// format, the line reader and whole solution lines through a fake front end.
#include "check/CheckHost.h"
#include "check/CheckRun.h"
#include "check/Exponential.h"
#include "check/Instance.h"
#include "check/Schedule.h"
#include "io/TextFiles.h"
#include "support/FakeHost.h"
#include "utils/NumberFormat.h"
#include "utils/UtilsU.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <random>

namespace {

// Fields as the instance and solution files hold them.
const QString kReals[] = {QStringLiteral("2.873412"), QStringLiteral("0.251840"), QStringLiteral("4.1073"),
                          QStringLiteral("3"), QStringLiteral("1.5e-3")};
// The fourth value is the largest int32_t, so the conversion is also timed at the top of its
// range.
const QString kIntegers[] = {QStringLiteral("7"), QStringLiteral("183"), QStringLiteral("19999"),
                             QStringLiteral("2147483647"), QStringLiteral("42")};
// Values as the result rows show them.
const double kRowValues[] = {0.0,     706.485592288762, 4093.51440771124, 339.705754581103,
                             1.0 / 3, 29.211079528551,  47289.7401675979, 1e-5};

// Each iteration converts all five texts into the one reused value; the items counter makes the
// reported rate per text rather than per iteration.
void BM_IsDouble(benchmark::State &state) {
  double value = 0;
  for (auto _ : state)
    for (const QString &text : kReals)
      benchmark::DoNotOptimize(IsDouble(text, value));
  state.SetItemsProcessed(state.iterations() * int64_t(std::size(kReals)));
}
BENCHMARK(BM_IsDouble);

// The same five-per-iteration pattern as BM_IsDouble, parsing into an int32_t.
void BM_IsInteger(benchmark::State &state) {
  int32_t value = 0;
  for (auto _ : state)
    for (const QString &text : kIntegers)
      benchmark::DoNotOptimize(IsInteger(text, value));
  state.SetItemsProcessed(state.iterations() * int64_t(std::size(kIntegers)));
}
BENCHMARK(BM_IsInteger);

// Unlike BM_IsInteger there is no output argument; the returned value itself is kept alive.
void BM_StrToInt(benchmark::State &state) {
  for (auto _ : state)
    for (const QString &text : kIntegers)
      benchmark::DoNotOptimize(StrToInt(text));
  state.SetItemsProcessed(state.iterations() * int64_t(std::size(kIntegers)));
}
BENCHMARK(BM_StrToInt);

void BM_RepairFloat(benchmark::State &state) {
  // The text has a comma where the files' reals have a point; one call per iteration, so no items
  // counter is set and the time is per call.
  const QString text = QStringLiteral("2,873412");
  for (auto _ : state)
    benchmark::DoNotOptimize(RepairFloat(text));
}
BENCHMARK(BM_RepairFloat);

// Each call returns a fresh text per value; BM_AppendReal below writes the same values into one
// string for comparison.
void BM_FormatReal(benchmark::State &state) {
  for (auto _ : state)
    for (double value : kRowValues)
      benchmark::DoNotOptimize(FormatReal(value, u'.'));
  state.SetItemsProcessed(state.iterations() * int64_t(std::size(kRowValues)));
}
BENCHMARK(BM_FormatReal);

void BM_AppendReal(benchmark::State &state) {
  // The row is declared outside the loop and emptied with resize(0) each iteration, so all eight
  // values are appended to one reused string.
  QString row;
  for (auto _ : state) {
    row.resize(0);
    for (double value : kRowValues)
      AppendReal(row, value, u'.');
    // Marking the buffer as used keeps the appends from being dropped as dead code.
    benchmark::DoNotOptimize(row.constData());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(std::size(kRowValues)));
}
BENCHMARK(BM_AppendReal);

// Reals as the structured outputs write them: risk figures and times with
// all the digits a computation leaves, a few read straight from the files.
const double kStructuredValues[] = {706.485592288762,
                                    0.0473219857126103,
                                    4093.51440771124,
                                    0.9526780142873897,
                                    339.7057545811031,
                                    1.0 / 3,
                                    0.000184372659231,
                                    29.211079528551,
                                    480,
                                    12.5,
                                    0.25,
                                    2.873412,
                                    1236.0987654321009,
                                    0.6180339887498949,
                                    3.0000000000000004,
                                    47289.7401675979};

// The text std::to_chars writes, which PutShortestReal reproduces.
void BM_ShortestRealToChars(benchmark::State &state) {
  // The buffer is sized for the longest text either writer can produce; to_chars writes no
  // terminator, so only the returned end pointer is kept.
  char buf[kLongestShortestReal];
  for (auto _ : state)
    for (double value : kStructuredValues) {
      benchmark::DoNotOptimize(std::to_chars(buf, buf + sizeof buf, value).ptr);
      // ClobberMemory makes the writes into buf count as observed, so each conversion is really
      // done.
      benchmark::ClobberMemory();
    }
  state.SetItemsProcessed(state.iterations() * int64_t(std::size(kStructuredValues)));
}
BENCHMARK(BM_ShortestRealToChars);

void BM_ShortestRealWrite(benchmark::State &state) {
  // Same buffer and values as BM_ShortestRealToChars, so the two rates can be set side by side.
  char buf[kLongestShortestReal];
  for (auto _ : state)
    for (double value : kStructuredValues) {
      benchmark::DoNotOptimize(PutShortestReal(buf, value));
      benchmark::ClobberMemory();
    }
  state.SetItemsProcessed(state.iterations() * int64_t(std::size(kStructuredValues)));
}
BENCHMARK(BM_ShortestRealWrite);

// A solution line planning `planned` of the surgeries 1..surgeries, dealt round the ORs.
QByteArray SolutionLine(const char *instance, int ors, int surgeries, double share, std::mt19937 &rng) {
  // Each surgery is kept with probability share, then the kept ones are shuffled and dealt round
  // the ORs by k % ors; with 200 surgeries and share 0.9 about 180 are kept, about 18 per OR of
  // 10.
  std::vector<int> numbers;
  std::uniform_real_distribution<double> coin(0, 1);
  for (int n = 1; n <= surgeries; ++n)
    if (coin(rng) < share)
      numbers.push_back(n);
  std::shuffle(numbers.begin(), numbers.end(), rng);
  std::vector<QByteArray> fields(static_cast<size_t>(ors));
  for (size_t k = 0; k < numbers.size(); ++k) {
    QByteArray &field = fields[k % size_t(ors)];
    // Numbers within one OR's field are separated by single spaces.
    if (!field.isEmpty())
      field += ' ';
    field += QByteArray::number(numbers[k]);
  }
  // The line is the instance name followed by a tab and one field per OR; an OR dealt nothing
  // still gets its tab and an empty field.
  QByteArray line = instance;
  for (const QByteArray &field : fields)
    line += '\t' + field;
  return line;
}

QByteArray Instance(int ors, int surgeries, std::mt19937 &rng) {
  QByteArray bytes =
      "name\ncomment\ncomment\n" + QByteArray::number(ors) + "\tORs\n-\n-\n-\n-\n-\nnr\tmu\tsigma\tshift\n";
  std::uniform_real_distribution<double> mu(0.4, 3.0), sigma(0.1, 0.5), shift(0, 5);
  for (int n = 1; n <= surgeries; ++n)
    bytes += QByteArray::number(n) + '\t' + QByteArray::number(mu(rng), 'f', 6) + '\t' +
             QByteArray::number(sigma(rng), 'f', 6) + '\t' + QByteArray::number(shift(rng), 'f', 4) + '\n';
  return bytes;
}

void WriteFile(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  // Aborting on a failed open or short write stops a benchmark from timing a missing or truncated
  // file.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
    std::abort();
}

// Whole runs over a file of `lines` solution lines; the counter is per line.
void RunLines(benchmark::State &state, int ors, int surgeries, double share, int lines) {
  // The directory and both files are removed when it goes out of scope, after all iterations.
  QTemporaryDir dir;
  // A fixed seed makes the instance and every solution line identical from run to run.
  std::mt19937 rng(7);
  WriteFile(dir.filePath(QStringLiteral("inst.txt")), Instance(ors, surgeries, rng));
  QByteArray solution;
  for (int k = 0; k < lines; ++k)
    solution += SolutionLine("inst", ors, surgeries, share, rng) + '\n';
  WriteFile(dir.filePath(QStringLiteral("run.sol")), solution);
  FakeHost host; // rows counted, not kept
  host.keepLines = false;
  host.solutionDir = host.instanceDir = dir.path();
  host.entries = {QStringLiteral("run.sol")};
  host.variant = 0;
  // Each iteration runs ProcessFile over the whole file of lines.
  for (auto _ : state)
    ProcessFile(host);
  // The rate flag divides the line count times iterations by the elapsed time, and the invert flag
  // turns that into seconds per line.
  state.counters["per_line"] =
      benchmark::Counter(double(lines), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * lines);
}

// W1: 10 ORs, 200 surgeries, about 90% planned, about 18 per OR, 1000 lines.
void BM_SolutionLineW1(benchmark::State &state) { RunLines(state, 10, 200, 0.9, 1000); }
BENCHMARK(BM_SolutionLineW1)->Unit(benchmark::kMillisecond);

// W2: 100 ORs, 20,000 surgeries all planned, 200 per OR, 50 lines.
void BM_SolutionLineW2(benchmark::State &state) { RunLines(state, 100, 20000, 1.0, 50); }
BENCHMARK(BM_SolutionLineW2)->Unit(benchmark::kMillisecond);

// Reading one instance of 20,000 surgeries afresh; the counter is per surgery line.
void BM_ReadInstanceW2(benchmark::State &state) {
  QTemporaryDir dir;
  std::mt19937 rng(17);
  const QString path = dir.filePath(QStringLiteral("inst.txt"));
  WriteFile(path, Instance(100, 20000, rng));
  // The file is read afresh each iteration; the items counter is per surgery row.
  for (auto _ : state)
    benchmark::DoNotOptimize(ReadInstance(path));
  state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_ReadInstanceW2)->Unit(benchmark::kMillisecond);

// Building and checking one schedule, without the instance.
void BM_BuildSchedule(benchmark::State &state) {
  std::mt19937 rng(11);
  // The generated bytes are ASCII, so fromLatin1 converts them unchanged.
  const QString line = QString::fromLatin1(SolutionLine("inst", 10, 200, 0.9, rng));
  TScheduledSurgsArray schedule;
  TSlotIndex index;
  for (auto _ : state) {
    // schedule and index are passed back in every iteration, so each build reuses them.
    benchmark::DoNotOptimize(BuildSchedule(schedule, index, line, 10));
  }
  // Numbers is read after the loop, from the last build, as the per-iteration item count.
  state.SetItemsProcessed(state.iterations() * int64_t(schedule.Numbers.size()));
}
BENCHMARK(BM_BuildSchedule);

// The reader over W1-sized lines; the counter is per line.
void BM_ReadLine(benchmark::State &state) {
  QTemporaryDir dir;
  std::mt19937 rng(13);
  constexpr int kLines = 2000;
  QByteArray bytes;
  for (int k = 0; k < kLines; ++k)
    bytes += SolutionLine("inst", 10, 200, 0.9, rng) + "\r\n";
  const QString path = dir.filePath(QStringLiteral("lines.sol"));
  WriteFile(path, bytes);
  QString line;
  for (auto _ : state) {
    // A new reader each iteration reopens the file and reads it from the start.
    TextReader reader(path);
    while (!reader.AtEnd())
      reader.ReadLine(line);
    benchmark::DoNotOptimize(line.constData());
  }
  // Bytes and lines are both reported, giving throughput and a per-line rate.
  state.SetBytesProcessed(state.iterations() * bytes.size());
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ReadLine)->Unit(benchmark::kMicrosecond);

// The correctly rounded exponential of the expected durations beside the C
// library's expl, over arguments like those of real instances.
template <long double (*Exp)(long double)> void ExpOverDurations(benchmark::State &state) {
  std::mt19937 rng(19);
  std::uniform_real_distribution<double> mu(2.0, 6.0), sigma(0.0, 1.0);
  std::vector<long double> args(4096);
  for (long double &x : args) {
    const long double s = sigma(rng);
    // Each argument is mu + sigma²/2, the exponent of a lognormal's mean, so arguments fall
    // between 2 and 6.5.
    x = mu(rng) + s * s / 2;
  }
  size_t k = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(Exp(args[k++ & 4095]));
  state.SetItemsProcessed(state.iterations());
}
// The wrapper gives expl the exact pointer type the template parameter requires.
long double Expl(long double x) { return expl(x); }
void BM_ExpRoundedToNearest(benchmark::State &state) { ExpOverDurations<ExpRoundedToNearest>(state); }
void BM_Expl(benchmark::State &state) { ExpOverDurations<Expl>(state); }
BENCHMARK(BM_ExpRoundedToNearest);
BENCHMARK(BM_Expl);

} // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
