/*
 * Turns the program's argument list into a TCommand: help, version, a usage error with its reason,
 * or the options of a run. One pass over the arguments sorts each into a solution file or an
 * option. An option's value comes after "=" or from the next argument, and rank options are handed
 * to IsRankOption and ApplyRankOption. After the pass, checks that look at several options at once
 * run, ResolveRankKeys fills in the rank keys, --shard narrows the file list to its block, and a
 * --jobs of 0 becomes the core count. HelpText and UsageHint build the two texts printed around a
 * parse.
 */
#include "cli/Options.h"

#include "cli/Shard.h"
#include "io/TextFiles.h"

#include <QDir>

#include <limits>
#include <thread>

namespace {

// More threads than this help no machine: files wait for the disk and for standard output.
constexpr int kMaxJobs = 256;

// Shared by HelpText and UsageHint, so the full help and the short hint after an error both start
// with the same usage line.
const char kUsageLine[] = "usage: varnolt-check [OPTION]... SOLUTION_FILE...\n";
// A wrong command line gets what is wrong, the usage line and this, not the whole help.
const char kHelpHint[] = "Try 'varnolt-check --help'.\n";
// The rest of the help, after the usage line.
const char kUsage[] = "\n"
                      "Checks every line of the solution files against its instance and prints one\n"
                      "tab-separated row per line, after a header row. With --merge, the files are\n"
                      "JSON lines of the shards of one run (or of one whole run), joined again.\n"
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
                      "  --keep-going     a failure inside a solution file ends only that file: the\n"
                      "                   check goes on with the next one and ends with exit status 3\n"
                      "  --rank           rank each instance's lines and the solution files: jsonl gets\n"
                      "                   ranking and standing objects, the report a leaderboard\n"
                      "  --rank-by KEYS   the keys to rank valid lines by, a comma list of overtime,\n"
                      "                   idle_time, scheduled, cancelled, planned_time, cancelled_time\n"
                      "                   and with --risk p_any_overtime, expected_overtime; a leading\n"
                      "                   - ranks larger first (default A: cancelled,cancelled_time,\n"
                      "                   idle_time; B: overtime,idle_time)\n"
                      "  --best-known FILE  a CSV of instance,value: each line's gap to the value\n"
                      "  --write-best-known FILE  write the better of those values and this run's\n"
                      "                   best first key per instance to FILE, if the run completes\n"
                      "  --standings FILE  write the solution files' standings to FILE as CSV;\n"
                      "                   --rank-by, --best-known, --write-best-known and --standings\n"
                      "                   imply --rank\n"
                      "  --explain        why each invalid, duplicate or missing-instance line is so,\n"
                      "                   on standard error as PATH:LINE: error: ... lines; with --risk\n"
                      "                   also a PATH:LINE: note: ... line for each OR at risk\n"
                      "  --risk           add each OR's overtime risk under the instances' duration\n"
                      "                   model to jsonl and csv: P(overtime), expected overtime, ...\n"
                      "  --samples N      also estimate it from N Monte Carlo samples per line\n"
                      "                   (default 0: none; at most 10000000)\n"
                      "  --seed S         the samples' seed, an unsigned 64-bit number (default 1)\n"
                      "  --risk-level A   an OR is at risk when its P(overtime) is above A, from 0 to 1\n"
                      "                   (default 0.05)\n"
                      "  --risk-method fw|accurate  the tail figures: fw, Fenton-Wilkinson (default),\n"
                      "                   or accurate, the true model's with error bounds (slower);\n"
                      "                   --samples, --seed, --risk-level and --risk-method imply --risk\n"
                      "  --shard K/N      check only the K-th of N equal blocks of the solution files\n"
                      "                   as given; jsonl then ends with a shard object in place of\n"
                      "                   the summary, and text leaves out the header row (K > 1)\n"
                      "  --merge          the files are the shards' JSON lines (in any order, each\n"
                      "                   once; or one run's own): write exactly what one run over\n"
                      "                   all their solution files writes, in any --format, with\n"
                      "                   --report, --explain and --rank; give it the run's\n"
                      "                   --variant, --instances, risk options and --keep-going; a\n"
                      "                   shard missing, repeated, of another run or incomplete is\n"
                      "                   an error (exit status 2)\n"
                      "  --help           show this text\n"
                      "  --version        show the version\n"
                      "\n"
                      "Exit status: 0 every line gave a result row; 1 a verdict or message was logged;\n"
                      "2 wrong usage; 3 the check ended with a failure (with --keep-going: a file did);\n"
                      "130 interrupted.\n";

// Joined with the working directory as strings, so a name's bytes stay as they were given.
QString CleanAbsolute(const QString &path) {
  // A path that does not start with '/' is put after CurrentDirectory(), and cleanPath then folds
  // "." and "..": with "/home/x" as the current directory, "../d" becomes "/home/d".
  return QDir::cleanPath(path.startsWith(u'/') ? path : CurrentDirectory() + u'/' + path);
}

// Splits at the last '/' into the directory, made absolute, the bare name and the argument as
// given. "runs/a.txt" gives "runs" and "a.txt"; "a.txt" has no slash (-1), so its directory is "."
// and mid(0) keeps the whole name; "/a.txt" has its slash at 0, so its directory is "/".
TSolutionArg SolutionArg(const QString &arg) {
  const qsizetype slash = arg.lastIndexOf(u'/');
  const QString dir = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : arg.left(slash);
  return {CleanAbsolute(dir), arg.mid(slash + 1), arg};
}

// Samples per line beyond this would take hours on a large line: most likely a typing slip.
constexpr uint64_t kMaxSamples = 10'000'000;

// A decimal number of ASCII digits alone, at most max.
bool ParseCount(const QString &text, uint64_t max, uint64_t &value) {
  // Twenty digits is as long as the largest uint64_t value gets, and any 20-digit number fits in
  // 128 bits, so the loop cannot overflow. An empty text fails here, and a sign or space fails in
  // the loop.
  if (text.isEmpty() || text.size() > 20)
    return false;
  unsigned __int128 v = 0;
  for (const QChar c : text) {
    if (c < u'0' || c > u'9')
      return false;
    // Leading zeros are allowed: "0005" gives 5.
    v = v * 10 + (c.unicode() - u'0');
  }
  // The bound is checked on the wide value, so 18446744073709551616 is rejected rather than
  // wrapping to 0.
  if (v > max)
    return false;
  value = uint64_t(v);
  return true;
}

} // namespace

// The whole help: the usage line, then the option list and exit statuses.
QByteArray HelpText() { return QByteArray(kUsageLine) + kUsage; }
// The short text printed after a usage error: the usage line, then the pointer to --help.
QByteArray UsageHint() { return QByteArray(kUsageLine) + kHelpHint; }

TCommand ParseCommandLine(const QStringList &args) {
  TCommand command;
  // Every error ends the parse: callers return this copy of command, so only the first wrong
  // argument is reported.
  auto usageError = [&](const QString &why) {
    command.What = TCommand::Kind::UsageError;
    command.Error = why;
    return command;
  };
  // 1 is variant B, the default; 0 is A.
  int variant = 1;
  QString instanceDir = CurrentDirectory();
  std::optional<QString> logFile;
  TOutputOptions output;
  int jobs = 1;
  // jobs starts at 1, so jobsGiven and logGiven are what tell the --merge checks that the option
  // was actually written.
  bool jobsGiven = false, merge = false, logGiven = false;
  // shards stays 0 unless --shard is given; later code tests shards > 0 for that.
  int64_t shard = 0, shards = 0;
  std::vector<TSolutionArg> files;
  bool optionsEnded = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    QString arg = args[i];
    // After "--", and for every argument that does not start with '-', or is a lone "-", the
    // argument is taken as a solution file.
    if (optionsEnded || !arg.startsWith(u'-') || arg == u'-') {
      files.push_back(SolutionArg(arg));
      continue;
    }
    if (arg == QLatin1String("--")) {
      optionsEnded = true;
      continue;
    }
    QString value;
    // Splits "--jobs=4" into "--jobs" and "4". An empty value such as "--log=" still counts as
    // given, so the per-option empty checks catch it.
    const qsizetype equals = arg.indexOf(u'=');
    if (equals > 0) {
      value = arg.mid(equals + 1);
      arg.truncate(equals);
    }
    // Both return at once, so arguments after them are never looked at: "--help --bogus" shows
    // help, but "--bogus --help" is an error.
    if (arg == QLatin1String("--help") || arg == QLatin1String("--version")) {
      if (equals > 0)
        return usageError(arg + QStringLiteral(" takes no value"));
      command.What = arg == QLatin1String("--help") ? TCommand::Kind::Help : TCommand::Kind::Version;
      return command;
    }
    // IsRankOption reports whether arg is a rank option and, in rankValue, whether it takes a
    // value.
    if (bool rankValue = false; IsRankOption(arg, rankValue)) {
      if (!rankValue && equals > 0)
        return usageError(arg + QStringLiteral(" takes no value"));
      // The next argument is taken as-is, even with a leading '-', so "--rank-by -overtime" reads
      // "-overtime" as its keys.
      if (rankValue && equals < 0) {
        if (++i == args.size())
          return usageError(arg + QStringLiteral(" needs a value"));
        value = args[i];
      }
      // An empty reason means the option was applied.
      if (const QString why = ApplyRankOption(output.Rank, arg, value); !why.isEmpty())
        return usageError(why);
      continue;
    }
    // Options missing from this list either check "=" themselves or fall through to the
    // unknown-option error.
    const bool takesValue = arg == QLatin1String("--variant") || arg == QLatin1String("--instances") ||
                            arg == QLatin1String("--log") || arg == QLatin1String("--format") ||
                            arg == QLatin1String("--jobs") || arg == QLatin1String("--report") ||
                            arg == QLatin1String("--report-charts") || arg == QLatin1String("--samples") ||
                            arg == QLatin1String("--seed") || arg == QLatin1String("--risk-level") ||
                            arg == QLatin1String("--risk-method") || arg == QLatin1String("--shard");
    // ++i consumes the value, so the next pass does not read it as a file or an option; a
    // value-taking option at the end of the list has none.
    if (takesValue && equals < 0) {
      if (++i == args.size())
        return usageError(arg + QStringLiteral(" needs a value"));
      value = args[i];
    }
    if (arg == QLatin1String("--variant")) {
      // Case-insensitive: "a" and "b" are accepted.
      const QString v = value.toUpper();
      if (v != u'A' && v != u'B')
        return usageError(QStringLiteral("--variant must be A or B, not \"%1\"").arg(value));
      variant = v == u'A' ? 0 : 1;
    } else if (arg == QLatin1String("--instances")) {
      if (value.isEmpty())
        return usageError(QStringLiteral("--instances needs a directory"));
      // Made absolute now, against the directory at parse time, so RunId below sees an absolute
      // path.
      instanceDir = CleanAbsolute(value);
    } else if (arg == QLatin1String("--log")) {
      if (value.isEmpty())
        return usageError(QStringLiteral("--log needs a file name"));
      // Unlike --instances, the log path is kept as given.
      logFile = value;
      logGiven = true;
    } else if (arg == QLatin1String("--format")) {
      // Case-insensitive, so "JSONL" is accepted.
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
      jobsGiven = true;
      bool ok = false;
      // 0 is allowed here and becomes the core count at the end.
      jobs = value.toInt(&ok);
      if (!ok || jobs < 0 || jobs > kMaxJobs)
        return usageError(QStringLiteral("--jobs must be a number from 0 to %1, not \"%2\"").arg(kMaxJobs).arg(value));
    } else if (arg == QLatin1String("--report")) {
      if (value.isEmpty())
        return usageError(QStringLiteral("--report needs a file name"));
      output.Report = value;
    } else if (arg == QLatin1String("--report-charts")) {
      bool ok = false;
      // No upper bound is set; 0 is accepted.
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
      // --samples is capped at kMaxSamples, while --seed may take any uint64_t value.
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
      // As the help says, each risk option turns on --risk.
      output.Risk = true;
    } else if (arg == QLatin1String("--risk-level")) {
      bool ok = false;
      const double level = value.toDouble(&ok);
      // The negated form also rejects NaN, since every comparison with NaN is false.
      if (!ok || !(level >= 0 && level <= 1))
        return usageError(QStringLiteral("--risk-level must be a number from 0 to 1, not \"%1\"").arg(value));
      output.RiskSettings.RiskLevel = level;
      output.Risk = true;
    } else if (arg == QLatin1String("--risk-method")) {
      // Matched exactly, unlike --variant and --format: "FW" is rejected.
      if (value == QLatin1String("fw"))
        output.RiskSettings.Method = ERiskMethod::FentonWilkinson;
      else if (value == QLatin1String("accurate"))
        output.RiskSettings.Method = ERiskMethod::Accurate;
      else
        return usageError(QStringLiteral("--risk-method must be fw or accurate, not \"%1\"").arg(value));
      output.Risk = true;
    } else if (arg == QLatin1String("--shard")) {
      // ParseShardSpec sets shard and shards and reports whether the text is a valid K/N. A later
      // --shard overwrites an earlier one.
      if (!ParseShardSpec(value, shard, shards))
        return usageError(
            QStringLiteral("--shard must be K/N with 1 <= K <= N <= %1, not \"%2\"").arg(kMaxShards).arg(value));
    } else if (arg == QLatin1String("--merge")) {
      if (equals > 0)
        return usageError(QStringLiteral("--merge takes no value"));
      merge = true;
    } else if (arg == QLatin1String("--explain")) {
      if (equals > 0)
        return usageError(QStringLiteral("--explain takes no value"));
      output.Explain = true;
    } else if (arg == QLatin1String("--keep-going")) {
      if (equals > 0)
        return usageError(QStringLiteral("--keep-going takes no value"));
      output.KeepGoing = true;
    } else {
      return usageError(QStringLiteral("unknown option \"%1\"").arg(arg));
    }
  }
  // This check comes after the loop so that files given after the options still count.
  if (files.empty())
    return usageError(merge ? QStringLiteral("--merge needs the JSON lines of the shards to join")
                            : QStringLiteral("no solution file given"));
  // What a shard or a merge cannot do as the one run would.
  if (output.Rank.On && shards > 0)
    return usageError(QStringLiteral("--rank and its options cannot be used with --shard; rank on the merge"));
  // shards > 0 is how --shard shows up once the loop has ended.
  if (merge && shards > 0)
    return usageError(QStringLiteral("--merge joins shards; it takes no --shard"));
  if (merge && logGiven)
    return usageError(
        QStringLiteral("--merge writes the log to standard output only (--format text); it takes no --log"));
  if (merge && jobsGiven)
    return usageError(QStringLiteral("--merge reads its files one after another; it takes no --jobs"));
  // Called after every option has been read, so the variant's default keys and the risk-only keys
  // depend on the final --variant and --risk, not on where those options appear.
  if (const QString why = ResolveRankKeys(output.Rank, variant, output.Risk); !why.isEmpty())
    return usageError(why);

  if (shards > 0) {
    QStringList given;
    // The list is collected before narrowing, so it holds every file as given.
    for (const TSolutionArg &file : files)
      given.append(file.Given);
    TShardPlace place;
    place.Shard = shard;
    place.Shards = shards;
    // The id is built from the run's settings, the shard count and the full file list, but not
    // from K, so all N shards of one run get the same id.
    place.RunId = RunId(variant, instanceDir, output.Risk, output.RiskSettings, shards, given);
    // FirstFile and LastFile are inclusive indexes into the full list, hence the + 1 for the end
    // iterator.
    ShardBlock(shard, shards, int64_t(files.size()), place.FirstFile, place.LastFile);
    files = std::vector<TSolutionArg>(files.begin() + place.FirstFile, files.begin() + place.LastFile + 1);
    output.Shard = place;
  }
  // files is moved in, so it must not be used after this line.
  command.Options = {std::move(files), instanceDir, variant, logFile, output, jobs, merge};
  // hardware_concurrency may return 0 when the core count is unknown, so max with 1 keeps at least
  // one job.
  if (command.Options.Jobs == 0)
    command.Options.Jobs = int(std::max(1u, std::thread::hardware_concurrency()));
  return command;
}
