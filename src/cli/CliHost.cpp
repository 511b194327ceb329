#include "cli/CliHost.h"

#include "check/CheckRun.h"
#include "report/Diagnostics.h"
#include "report/HtmlReport.h"
#include "report/OutcomeCsv.h"
#include "report/OutcomeJson.h"
#include "utils/Failure.h"
#include "utils/Utf8.h"
#include "utils/UtilsU.h"

#include "io/TextFiles.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <limits>
#include <thread>
#include <unistd.h>

namespace {

// More threads than this help no machine: files wait for the disk and for standard output.
constexpr int kMaxJobs = 256;

// The text log and the log file are written in pieces of about this size;
// standard output in a structured format, some twenty times more bytes a
// line, in pieces of kStructuredFlushSize, which the page cache takes at a
// lower cost per byte. Standard output's pieces end where the file's offset
// is a multiple of their size: 44 MB in such pieces of 256 KiB took ext4
// 8.2-8.8 ms, in pieces 127 bytes longer 10.1-11.4 ms.
constexpr qsizetype kFlushSize = 1 << 16;
constexpr qsizetype kStructuredFlushSize = 1 << 18;

const char kLicence[] = "Copyright (c) 2026 Varnolt developers\n"
                        "Released under the MIT licence: free to use, copy, change and pass on, without warranty.\n";
const char kUsageLine[] = "usage: varnolt-check [OPTION]... SOLUTION_FILE...\n";
// A wrong command line gets what is wrong, the usage line and this, not the whole help.
const char kHelpHint[] = "Try 'varnolt-check --help'.\n";
// The rest of the help, after the usage line.
const char kUsage[] = "\n"
                      "Checks every line of the solution files against its instance and prints one\n"
                      "tab-separated row per line, after a header row.\n"
                      "\n"
                      "  --variant A|B    A: no overtime allowed; B: all surgeries scheduled (default)\n"
                      "  --instances DIR  the directory of the instance files (default: the current\n"
                      "                   directory); a solution file's own directory is searched next\n"
                      "  --log FILE       write the log to FILE (Windows-1252, CR LF) instead of\n"
                      "                   standard output\n"
                      "  --format FORMAT  what standard output carries: text, the log (default);\n"
                      "                   jsonl, one JSON object per row or message, then a summary;\n"
                      "                   csv, one row per row or message, after a header row\n"
                      "  --jobs N         check N solution files at once (0: one per core; default 1);\n"
                      "                   the output is the same as with one\n"
                      "  --report FILE    also write an HTML page of the run to FILE: its summary,\n"
                      "                   every line's figures and charts of the lines that matter\n"
                      "  --report-charts N  chart at most N invalid lines and N instances (default 200)\n"
                      "  --explain        why each invalid, duplicate or missing-instance line is so,\n"
                      "                   on standard error as PATH:LINE: error: ... lines; with --risk\n"
                      "                   also a PATH:LINE: note: ... line for each OR at risk\n"
                      "  --risk           add each OR's overtime risk under the instances' duration\n"
                      "                   model to jsonl and csv: P(overtime), expected overtime, ...\n"
                      "  --samples N      also estimate it from N Monte Carlo samples per line\n"
                      "                   (default 0: none; at most 10000000)\n"
                      "  --seed S         the samples' seed, an unsigned 64-bit number (default 1)\n"
                      "  --risk-level A   an OR is at risk when its P(overtime) is above A, from 0 to 1\n"
                      "                   (default 0.05); --samples, --seed and --risk-level imply --risk\n"
                      "  --help           show this text\n"
                      "  --version        show the version\n"
                      "\n"
                      "Exit status: 0 every line gave a result row; 1 a verdict or message was logged;\n"
                      "2 wrong usage; 3 the check ended with a failure; 130 interrupted.\n";

void WriteAll(int fd, const char *data, size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    NoteOutsideContact(); // a write may wait for a reader, who may have changed things meanwhile
    if (put < 0) {
      if (errno == EINTR)
        continue;
      ThrowWriteError(QStringLiteral("standard output"), errno);
    }
    data += put;
    size -= size_t(put);
  }
}

void WriteQuietly(int fd, const QByteArray &text) {
  try {
    WriteAll(fd, text.constData(), size_t(text.size()));
  } catch (const PlatformError &) {
    // Nowhere left to report it.
  }
}

// Joined with the working directory as strings, so a name's bytes stay as they were given.
QString CleanAbsolute(const QString &path) {
  return QDir::cleanPath(path.startsWith(u'/') ? path : CurrentDirectory() + u'/' + path);
}

TSolutionArg SolutionArg(const QString &arg) {
  const qsizetype slash = arg.lastIndexOf(u'/');
  const QString dir = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : arg.left(slash);
  return {CleanAbsolute(dir), arg.mid(slash + 1)};
}

// Some library routine the check calls before (one with a vector path for
// strings or memory) can leave the upper halves of the vector registers in
// use; plain SSE code, as the risk figures' functions and the renderers are,
// then runs several times slower until they are cleared. Clearing them
// before each outcome costs a cycle.
void ClearUpperVectorHalves() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const bool hasAvx = __builtin_cpu_supports("avx");
  if (hasAvx)
    asm volatile("vzeroupper");
#endif
}

TCsvColumns CsvColumns(const TOutputOptions &output) {
  return {output.Risk, output.Risk && output.RiskSettings.Samples > 0};
}

// Samples per line beyond this would take hours on a large line: most likely a typing slip.
constexpr uint64_t kMaxSamples = 10'000'000;

// A decimal number of ASCII digits alone, at most max.
bool ParseCount(const QString &text, uint64_t max, uint64_t &value) {
  if (text.isEmpty() || text.size() > 20)
    return false;
  unsigned __int128 v = 0;
  for (const QChar c : text) {
    if (c < u'0' || c > u'9')
      return false;
    v = v * 10 + (c.unicode() - u'0');
  }
  if (v > max)
    return false;
  value = uint64_t(v);
  return true;
}

// UTF-8 for people to read: a byte of a name that is not UTF-8 shows as U+FFFD.
QByteArray ShownText(const QString &text) { return WithReplacementCharacters(text).toUtf8(); }

} // namespace

void WriteFailure(int errFd, const PlatformError &failure) {
  QString where;
  if (failure.Line() > 0) {
    where = failure.Path() + u':' + QString::number(failure.Line()) + QStringLiteral(": ");
    for (QChar &c : where) // a name cannot start a line of its own
      if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
        c = u'?';
  }
  WriteQuietly(errFd, ShownText(where + QStringLiteral("varnolt-check: ") + ErrorBoxText(failure.Message()) + u'\n'));
}

namespace {

// When the run started, or SOURCE_DATE_EPOCH where it is set, so that two
// reports of the same files can be the same bytes.
int64_t ReportTime() {
  bool ok = false;
  const qint64 fixed = qEnvironmentVariable("SOURCE_DATE_EPOCH").toLongLong(&ok);
  return ok ? fixed : int64_t(std::time(nullptr));
}

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

CliHost::CliHost(std::vector<TSolutionArg> files, QString instanceDir, int variant, std::optional<QString> logFile,
                 TOutputOptions output, int outFd, int errFd, volatile std::sig_atomic_t *interrupted)
    : files_(std::move(files)), instanceDir_(std::move(instanceDir)), variant_(variant), logFile_(std::move(logFile)),
      output_(output), outFd_(outFd), errFd_(errFd), interrupted_(interrupted), separator_(SystemDecimalSeparator()),
      caption_(QStringLiteral("&Check solution")), showProgress_(::isatty(errFd) == 1),
      flushSize_(output.Format == TOutputFormat::Text ? kFlushSize : kStructuredFlushSize),
      outOffset_(std::max<int64_t>(0, ::lseek(outFd, 0, SEEK_CUR))) {
  if (output_.Report) {
    report_ = std::make_unique<HtmlReport>(output_.ReportCharts, output_.Risk);
    report_->SetRunFacts(
        {variant_, instanceDir_, QStringLiteral(VARNOLT_VERSION), ReportTime(), output_.Risk, output_.RiskSettings});
  }
}

void CliHost::WriteReport(int exitStatus) {
  if (!report_ || channel_)
    return;
  TextWriter file(*output_.Report);
  file.WriteEncoded(report_->Render(totals_, int64_t(files_.size()), exitStatus));
  file.Close();
}

CliHost::~CliHost() { ClearProgress(); }

QString CliHost::SolutionDirectory() const {
  return files_.empty() ? instanceDir_ : files_[size_t(current_)].Directory;
}

QString CliHost::ProgramDirectory() const { return CurrentDirectory(); }

bool CliHost::EntrySelected(int k) const {
  current_ = k;
  return true;
}

void CliHost::AppendLine(const QString &line) {
  if (channel_) {
    if (!headerSkipped_) { // the whole run's header row is written once, by its first host
      headerSkipped_ = true;
      return;
    }
    if (logFile_) {
      AppendEncoded(log_, line);
      log_.append("\r\n", 2);
      if (log_.size() >= kFlushSize)
        Flush();
      return;
    }
  }
  if (output_.Format != TOutputFormat::Text)
    return; // the lines reach standard output inside the chosen format
  // UTF-8; a line of ASCII, as rows are, is copied byte for byte.
  const qsizetype base = out_.size();
  out_.resize(base + line.size() + 8);
  char *const o = out_.data() + base;
  if (PutAsciiPrefix(o, line) == line.size()) {
    o[line.size()] = '\n';
    out_.resize(base + line.size() + 1);
  } else {
    out_.resize(base);
    AppendUtf8(out_, line); // as the structured formats write it, lone surrogates as U+FFFD
    out_.append('\n');
  }
  if (out_.size() >= flushSize_)
    FlushWholePieces();
}

void CliHost::UseChannel(TOutputChannel *channel, const std::atomic<bool> *cancel) {
  channel_ = channel;
  cancel_ = cancel;
  showProgress_ = false;
}

void CliHost::Absorb(const TRunTotals &totals, bool loggedMoreThanRows) {
  totals_.Files += totals.Files;
  totals_.Lines += totals.Lines;
  totals_.Results += totals.Results;
  totals_.Invalid += totals.Invalid;
  totals_.Messages += totals.Messages;
  totals_.Stopped = totals_.Stopped || totals.Stopped;
  loggedMoreThanRows_ = loggedMoreThanRows_ || loggedMoreThanRows;
}

void CliHost::WriteRendered(const QByteArray &out, const QByteArray &err) {
  diagnostics_.append(err);
  out_.append(out);
  if (out_.size() >= flushSize_ || diagnostics_.size() >= kFlushSize)
    FlushWholePieces();
}

void CliHost::Flush() { WriteOut(0); }

void CliHost::FlushWholePieces() {
  const qsizetype pastPiece = out_.size() >= flushSize_ ? qsizetype((outOffset_ + out_.size()) % flushSize_) : 0;
  WriteOut(pastPiece);
}

void CliHost::WriteOut(qsizetype keep) {
  if (channel_) {
    channel_->Submit(out_, diagnostics_, log_);
    return;
  }
  if (!diagnostics_.isEmpty()) {
    ClearProgress();
    WriteQuietly(errFd_, diagnostics_);
    diagnostics_.resize(0);
  }
  // What could not be written is dropped, so a second Flush() after a failure writes nothing.
  const qsizetype written = out_.size() - keep;
  try {
    WriteAll(outFd_, out_.constData(), size_t(written));
  } catch (const PlatformError &) {
    out_.resize(0);
    throw;
  }
  outOffset_ += written;
  std::memmove(out_.data(), out_.constData() + written, size_t(keep));
  out_.resize(keep); // keeps the capacity
}

void CliHost::ProcessEvents() {
  if (!showProgress_ || (++eventCalls_ & 1023u) != 0)
    return;
  const int64_t now = NowMs();
  if (now - lastProgressMs_ < 200)
    return;
  lastProgressMs_ = now;
  const QByteArray text = QStringLiteral("\r\x1b[Kfile %1 of %2, %3 lines done")
                              .arg(current_ + 1)
                              .arg(files_.size())
                              .arg(linesDone_)
                              .toUtf8();
  WriteQuietly(errFd_, text);
  progressShown_ = true;
}

void CliHost::Outcome(const TLineOutcome &outcome) {
  ClearUpperVectorHalves();
  if (outcome.Kind != OutcomeKind::Result && outcome.Kind != OutcomeKind::Failure)
    loggedMoreThanRows_ = true;
  if (outcome.Line > 0 && outcome.Kind != OutcomeKind::UnreadableLine)
    linesDone_ = outcome.Line;
  const TLineRisk *risk = LineRisk(outcome);
  switch (output_.Format) {
  case TOutputFormat::Text:
    break;
  case TOutputFormat::JsonLines:
    AppendOutcomeJson(out_, outcome, risk);
    break;
  case TOutputFormat::Csv:
    AppendOutcomeCsv(out_, outcome, CsvColumns(output_), risk);
    break;
  }
  if (output_.Explain) {
    AppendDiagnostics(diagnostics_, outcome);
    if (risk)
      AppendRiskDiagnostics(diagnostics_, outcome, *risk);
  }
  if (report_)
    report_->Outcome(outcome, risk);
  if (out_.size() >= flushSize_ || diagnostics_.size() >= kFlushSize)
    FlushWholePieces();
}

const TLineRisk *CliHost::LineRisk(const TLineOutcome &outcome) {
  const bool figures = outcome.Kind == OutcomeKind::Result || outcome.Kind == OutcomeKind::Invalid;
  // The text log never shows them: worked out only where something writes them.
  if (!output_.Risk || !figures || !outcome.InstanceData ||
      (output_.Format == TOutputFormat::Text && !output_.Explain && !report_))
    return nullptr;
  const TInstanceData &instance = *outcome.InstanceData;
  const TInstanceRiskTerms &terms = instance.RiskTerms();
  // Each OR's terms are added up as they are handed on.
  riskPlanned_.clear();
  riskEnds_.clear();
  riskSums_.clear();
  const TSurgerySums *const all = terms.Sums.data();
  if (terms.Terms.size() == terms.Ends.size()) {
    // One line per number, so at most one term per planned surgery: written
    // straight into room made for all of them (this runs for every surgery).
    const auto plan = [&](auto termOf) {
      size_t planned = 0;
      for (const TOROutcome &OR : outcome.ORs)
        planned += OR.Surgeries.size();
      riskPlanned_.resize(planned);
      uint32_t *const start = riskPlanned_.data();
      uint32_t *out = start;
      for (const TOROutcome &OR : outcome.ORs) {
        TORSums sums;
        for (const int32_t number : OR.Surgeries) {
          const uint32_t term = termOf(number);
          if (term != TInstanceRiskTerms::kNoTerm) [[likely]] {
            *out++ = term;
            sums.Add(all[term]);
          }
        }
        riskEnds_.push_back(size_t(out - start));
        riskSums_.push_back(sums);
      }
      riskPlanned_.resize(size_t(out - start));
    };
    if (!terms.DenseSingle.empty()) {
      // The table's place held in registers: the stores of the plan could alias DenseFirst.
      plan([table = terms.DenseSingle.data(), size = terms.DenseSingle.size(),
            first = terms.DenseFirst](int32_t number) {
        const uint64_t at = uint64_t(int64_t(number) - first);
        return at < size ? table[at] : TInstanceRiskTerms::kNoTerm;
      });
    } else {
      plan([&](int32_t number) {
        const auto [first, last] = RiskTermsOf(instance, terms, number);
        return last > first ? first : TInstanceRiskTerms::kNoTerm;
      });
    }
  } else {
    for (const TOROutcome &OR : outcome.ORs) {
      // Every instance line of a planned number, as the rows add them up.
      TORSums sums;
      for (const int32_t number : OR.Surgeries) {
        const auto [first, last] = RiskTermsOf(instance, terms, number);
        for (uint32_t i = first; i < last; ++i) {
          riskPlanned_.push_back(i);
          sums.Add(all[i]);
        }
      }
      riskEnds_.push_back(riskPlanned_.size());
      riskSums_.push_back(sums);
    }
  }
  riskORs_.clear();
  size_t begin = 0;
  for (const size_t end : riskEnds_) {
    riskORs_.emplace_back(riskPlanned_.data() + begin, end - begin);
    begin = end;
  }
  const TRiskSettings &settings = output_.RiskSettings;
  const uint64_t key = settings.Samples > 0 ? LineStreamKey(settings.Seed, outcome.File, outcome.Line) : 0;
  ComputeLineRisk(terms.Terms, riskORs_, riskSums_, double(outcome.ORCapacity), settings, key, risk_);
  return &risk_;
}

void CliHost::BeginOutput() {
  if (output_.Format == TOutputFormat::Csv)
    AppendCsvHeader(out_, CsvColumns(output_));
}

void CliHost::EndOutput(int exitStatus) {
  if (output_.Format == TOutputFormat::JsonLines)
    AppendSummaryJson(out_, totals_, int64_t(files_.size()), exitStatus);
}

void CliHost::ClearProgress() {
  if (progressShown_)
    WriteQuietly(errFd_, QByteArrayLiteral("\r\x1b[K"));
  progressShown_ = false;
}

int VarnoltCheckMain(const QStringList &args, int outFd, int errFd, volatile std::sig_atomic_t *interrupted) {
  auto usageError = [&](const QString &why) {
    WriteQuietly(errFd, ShownText(QStringLiteral("varnolt-check: ") + why + u'\n') + kUsageLine + kHelpHint);
    return kExitUsage;
  };

  int variant = 1;
  QString instanceDir = CurrentDirectory();
  std::optional<QString> logFile;
  TOutputOptions output;
  int jobs = 1;
  std::vector<TSolutionArg> files;
  bool optionsEnded = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    QString arg = args[i];
    if (optionsEnded || !arg.startsWith(u'-') || arg == u'-') {
      files.push_back(SolutionArg(arg));
      continue;
    }
    if (arg == QLatin1String("--")) {
      optionsEnded = true;
      continue;
    }
    QString value;
    const qsizetype equals = arg.indexOf(u'=');
    if (equals > 0) {
      value = arg.mid(equals + 1);
      arg.truncate(equals);
    }
    if (arg == QLatin1String("--help") || arg == QLatin1String("--version")) {
      if (equals > 0)
        return usageError(arg + QStringLiteral(" takes no value"));
      WriteQuietly(outFd, arg == QLatin1String("--help")
                              ? QByteArray(kUsageLine) + kUsage
                              : QByteArray("varnolt-check " VARNOLT_VERSION "\n") + kLicence);
      return kExitClean;
    }
    const bool takesValue = arg == QLatin1String("--variant") || arg == QLatin1String("--instances") ||
                            arg == QLatin1String("--log") || arg == QLatin1String("--format") ||
                            arg == QLatin1String("--jobs") || arg == QLatin1String("--report") ||
                            arg == QLatin1String("--report-charts") || arg == QLatin1String("--samples") ||
                            arg == QLatin1String("--seed") || arg == QLatin1String("--risk-level");
    if (takesValue && equals < 0) {
      if (++i == args.size())
        return usageError(arg + QStringLiteral(" needs a value"));
      value = args[i];
    }
    if (arg == QLatin1String("--variant")) {
      const QString v = value.toUpper();
      if (v != u'A' && v != u'B')
        return usageError(QStringLiteral("--variant must be A or B, not \"%1\"").arg(value));
      variant = v == u'A' ? 0 : 1;
    } else if (arg == QLatin1String("--instances")) {
      if (value.isEmpty())
        return usageError(QStringLiteral("--instances needs a directory"));
      instanceDir = CleanAbsolute(value);
    } else if (arg == QLatin1String("--log")) {
      if (value.isEmpty())
        return usageError(QStringLiteral("--log needs a file name"));
      logFile = value;
    } else if (arg == QLatin1String("--format")) {
      const QString f = value.toLower();
      if (f == QLatin1String("text"))
        output.Format = TOutputFormat::Text;
      else if (f == QLatin1String("jsonl"))
        output.Format = TOutputFormat::JsonLines;
      else if (f == QLatin1String("csv"))
        output.Format = TOutputFormat::Csv;
      else
        return usageError(QStringLiteral("--format must be text, jsonl or csv, not \"%1\"").arg(value));
    } else if (arg == QLatin1String("--jobs")) {
      bool ok = false;
      jobs = value.toInt(&ok);
      if (!ok || jobs < 0 || jobs > kMaxJobs)
        return usageError(QStringLiteral("--jobs must be a number from 0 to %1, not \"%2\"").arg(kMaxJobs).arg(value));
    } else if (arg == QLatin1String("--report")) {
      if (value.isEmpty())
        return usageError(QStringLiteral("--report needs a file name"));
      output.Report = value;
    } else if (arg == QLatin1String("--report-charts")) {
      bool ok = false;
      output.ReportCharts = value.toInt(&ok);
      if (!ok || output.ReportCharts < 0)
        return usageError(QStringLiteral("--report-charts must be a number, 0 or more, not \"%1\"").arg(value));
    } else if (arg == QLatin1String("--risk")) {
      if (equals > 0)
        return usageError(QStringLiteral("--risk takes no value"));
      output.Risk = true;
    } else if (arg == QLatin1String("--samples") || arg == QLatin1String("--seed")) {
      const bool samples = arg == QLatin1String("--samples");
      uint64_t n = 0;
      if (!ParseCount(value, samples ? kMaxSamples : std::numeric_limits<uint64_t>::max(), n))
        return usageError(
            samples ? QStringLiteral("--samples must be a number from 0 to %1, not \"%2\"").arg(kMaxSamples).arg(value)
                    : QStringLiteral("--seed must be a number from 0 to %1, not \"%2\"")
                          .arg(std::numeric_limits<uint64_t>::max())
                          .arg(value));
      if (samples)
        output.RiskSettings.Samples = int64_t(n);
      else
        output.RiskSettings.Seed = n;
      output.Risk = true;
    } else if (arg == QLatin1String("--risk-level")) {
      bool ok = false;
      const double level = value.toDouble(&ok);
      if (!ok || !(level >= 0 && level <= 1))
        return usageError(QStringLiteral("--risk-level must be a number from 0 to 1, not \"%1\"").arg(value));
      output.RiskSettings.RiskLevel = level;
      output.Risk = true;
    } else if (arg == QLatin1String("--explain")) {
      if (equals > 0)
        return usageError(QStringLiteral("--explain takes no value"));
      output.Explain = true;
    } else {
      return usageError(QStringLiteral("unknown option \"%1\"").arg(arg));
    }
  }
  if (files.empty())
    return usageError(QStringLiteral("no solution file given"));

  InitFormatSettings();
  TCheckOptions options{std::move(files), instanceDir, variant, logFile, output, jobs};
  if (options.Jobs == 0)
    options.Jobs = int(std::max(1u, std::thread::hardware_concurrency()));
  if (options.Jobs > 1 && options.Files.size() > 1)
    return RunParallelCheck(std::move(options), outFd, errFd, interrupted);
  return RunCheck(std::move(options), outFd, errFd, interrupted);
}

int RunCheck(TCheckOptions options, int outFd, int errFd, volatile std::sig_atomic_t *interrupted) {
  CliHost host(std::move(options.Files), options.InstanceDir, options.Variant, options.LogFile, options.Output, outFd,
               errFd, interrupted);
  TInstanceCache cache(std::make_shared<TInstanceStore>(), true, TInstanceCache::kShortRunLookups);
  int status = kExitClean;
  try {
    host.BeginOutput();
    ProcessFile(host, host, cache);
    if (interrupted && *interrupted)
      status = kExitInterrupted;
    else if (host.LoggedMoreThanRows())
      status = kExitLogged;
    host.EndOutput(status);
    host.Flush();
    host.WriteReport(status);
  } catch (const PlatformError &failure) {
    // Standard output ends with what the run wrote before the failure: in
    // the structured formats, the failure's own object or row.
    try {
      host.Flush();
    } catch (const PlatformError &) {
      // The first failure is the one reported.
    }
    try {
      host.WriteReport(kExitFailure);
    } catch (const PlatformError &) {
      // The same.
    }
    host.ClearProgress();
    WriteFailure(errFd, failure);
    return kExitFailure;
  }
  host.ClearProgress();
  return status;
}
