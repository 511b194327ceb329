// The structured formats end to end: JSON lines, CSV and --explain beside the
// text log of the same run, over the examples and generated solution files,
// in both decimal conventions.
#include "support/CheckProcess.h"
#include "support/JsonlValidator.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

// The second entry is the decimal-comma locale; the examples test looks for a comma in the text
// rows only when running under that entry.
const QStringList kLocales{QStringLiteral("C.UTF-8"), QStringLiteral("de_DE.UTF-8")};

// The three results of one command line, one per output format, so that ExpectAgreeing can compare
// them.
struct TFormats {
  TCheckResult text, jsonl, csv;
};

// Runs the same arguments as three separate processes that differ only in the format option. The
// csv run spells it "--format=csv" so that both the separate-value and the joined form of the
// option are exercised.
TFormats RunEveryFormat(const QStringList &args, const QString &workDir, const QString &locale) {
  TFormats f;
  f.text = RunCheckProcess(QStringList{u"--format"_qs, u"text"_qs} + args, workDir, locale);
  f.jsonl = RunCheckProcess(QStringList{u"--format"_qs, u"jsonl"_qs} + args, workDir, locale);
  f.csv = RunCheckProcess(QStringList{u"--format=csv"_qs} + args, workDir, locale);
  return f;
}

// Collects the distinct kind values of a JSON lines output. MultilineOption makes ^ match at every
// line start, so only a kind field that opens an object counts: `{"kind":"result",...}` yields
// "result". Values with characters other than lowercase letters and hyphens are not collected.
std::set<std::string> KindsIn(const QByteArray &jsonl) {
  std::set<std::string> kinds;
  static const QRegularExpression kind(QStringLiteral("^\\{\"kind\":\"([a-z-]+)\""),
                                       QRegularExpression::MultilineOption);
  auto it = kind.globalMatch(QString::fromUtf8(jsonl));
  while (it.hasNext())
    kinds.insert(it.next().captured(1).toStdString());
  return kinds;
}

// The three formats of one run agree: the same exit status, every JSON object
// valid, its log lines the text log, its outcomes the CSV's rows.
void ExpectAgreeing(const TFormats &f) {
  EXPECT_EQ(f.jsonl.status, f.text.status);
  EXPECT_EQ(f.csv.status, f.text.status);
  // Standard error must be the same whichever format was chosen, because diagnostics and failures
  // go there identically.
  EXPECT_EQ(f.jsonl.err, f.text.err);
  EXPECT_EQ(f.csv.err, f.text.err);
  // The validator is given the text and CSV outputs to check the JSON log lines and outcomes
  // against; a nonzero Status carries its Findings into the failure message.
  const TValidation v = ValidateJsonLines(f.jsonl.out, &f.text.out, &f.csv.out);
  EXPECT_EQ(v.Status, 0) << v.Findings;
  // Status 3 is a run-ending failure, whose output ends with a failure object instead, so the
  // trailing exit_status field is expected only otherwise. For status 1, the last line must end
  // with `,"exit_status":1}` and a newline.
  if (f.text.status != 3) {
    EXPECT_TRUE(f.jsonl.out.endsWith(",\"exit_status\":" + QByteArray::number(f.text.status) + "}\n"))
        << f.jsonl.out.right(200).toStdString();
  }
}

TEST(StructuredOutput, ExamplesInBothVariantsAndLocales) {
  const QString examples = ExamplesDir();
  QStringList args{u"--instances"_qs, examples};
  for (const QString &f : QDir(examples).entryList({u"*.sol"_qs}, QDir::Files, QDir::Name))
    args.append(examples + u'/' + f);
  // gone.sol is never written, so the run also covers a solution file that cannot be found.
  args.append(examples + u"/gone.sol"_qs);
  // Collected over all four runs. The final check requires exactly these eight kinds, so a kind no
  // run produced and an unexpected extra kind both fail.
  std::set<std::string> kinds;
  for (const QString &locale : kLocales) {
    for (const QString &variant : {u"A"_qs, u"B"_qs}) {
      SCOPED_TRACE((locale + u' ' + variant).toStdString());
      const TFormats f = RunEveryFormat(QStringList{u"--variant"_qs, variant} + args, QString(), locale);
      EXPECT_EQ(f.text.status, 1);
      ExpectAgreeing(f);
      const auto seen = KindsIn(f.jsonl.out);
      kinds.insert(seen.begin(), seen.end());
      // Every outcome names its solution file, also where its log line does not.
      EXPECT_TRUE(f.jsonl.out.contains(R"j({"kind":"unreadable-line","file":"unreadable.sol",)j"));
      if (locale == kLocales[1]) {
        EXPECT_TRUE(f.text.out.contains("441,37039242359")) << "no decimal comma in the rows";
      }
    }
  }
  // The set of kinds the examples must produce between them; a missing kind or an extra one fails
  // the test.
  EXPECT_EQ(kinds, (std::set<std::string>{"result", "invalid", "duplicate", "missing-instance", "unreadable-line",
                                          "missing-solution-file", "too-many-errors", "summary"}));
}

// Solution files made up from a fixed seed: rows, both verdicts, surgeries
// planned twice or unknown, missing and unreadable instances, names with
// commas, quotes and non-ASCII letters.
class GeneratedCases {
public:
  // The constructor body runs after rng_ is seeded and dir_ is created. The instances are written
  // first because WriteSolution draws its lines from instances_. The two 30-line files get random
  // lines only, while errors.sol gets 12 random lines after a head of absent instances.
  explicit GeneratedCases(uint32_t seed) : rng_(seed) {
    EXPECT_TRUE(dir_.isValid());
    for (int k = 0; k < 4; ++k)
      WriteInstance(QStringLiteral("gen%1").arg(k), k + 1);
    WriteInstance(u"gen\u00e9"_qs, 2); // read from the solution file as the code page's byte E9
    // The OR count line holds "two", not a number. The instance is recorded with 0 ORs, so its
    // solution lines carry only the name and no OR fields.
    QByteArray unreadableCount = "name\ncomment\ncomment\ntwo\tORs\n5\n6\n7\n8\n9\nnr\tmu\tsigma\tshift\n1\t4\t0\t5\n";
    Write(u"count.txt"_qs, unreadableCount);
    instances_.push_back({"count", 0});

    // The second name holds a comma and double quotes, so file names must be quoted correctly in
    // both CSV and JSON.
    for (const char *name : {"a.sol", "odd, \"name\".sol"})
      WriteSolution(QString::fromUtf8(name), 30, false);
    // The six absent instances at its head are the only generated source of the too-many-errors
    // kind that the test expects.
    WriteSolution(u"errors.sol"_qs, 12, true);
  }

  // cleanPath gives the same spelling of the folder that the program prints, with no trailing
  // separator.
  QString Dir() const { return QDir::cleanPath(dir_.path()); }
  // Lists the instance folder, then every solution file by full path in the order it was written,
  // then gone.sol, which is never written.
  QStringList Args() const {
    QStringList args{u"--instances"_qs, Dir()};
    for (const QString &s : solutions_)
      args.append(Dir() + u'/' + s);
    args.append(Dir() + u"/gone.sol"_qs);
    return args;
  }

private:
  struct TInstance {
    QByteArray name; // as the solution file spells it
    // 0 for count.txt, whose OR count cannot be read.
    int ORs;
    // Surgeries are numbered 1..surgeries; WriteInstance fills in the count.
    int surgeries = 0;
  };

  // Both bounds are inclusive.
  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }

  // Three decimals, with a comma instead of the point half the time: 4.127 or 4,127.
  QByteArray Real(double lo, double hi) {
    QByteArray text = QByteArray::number(std::uniform_real_distribution<double>(lo, hi)(rng_), 'f', 3);
    if (Chance(0.5))
      text.replace('.', ','); // either separator is read
    return text;
  }

  // ASSERT_TRUE here returns only from this helper, not from the test. The QFile destructor closes
  // the file.
  void Write(const QString &name, const QByteArray &bytes) {
    QFile f(dir_.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }

  // Lays out the same header as the other fixtures: name, two comment lines, the OR count, five
  // more lines and a column header. One row per surgery follows.
  void WriteInstance(const QString &name, int ORs) {
    TInstance instance{name == u"gen\u00e9"_qs ? QByteArray("gen\xe9") : name.toLatin1(), ORs};
    QByteArray bytes =
        "name\ncomment\ncomment\n" + QByteArray::number(ORs) + "\tORs\n5\n6\n7\n8\n9\nnr\tmu\tsigma\tshift\n";
    instance.surgeries = Uniform(3, 9);
    for (int s = 1; s <= instance.surgeries; ++s) {
      // One time in ten, a blank line or a row with an unreadable number is placed before the real
      // row. Surgery numbering is not shifted, because s advances only with the real row.
      if (Chance(0.1))
        bytes += Chance(0.5) ? QByteArray("\n") : QByteArray("x\tabc\t0.3\t15\n");
      bytes += QByteArray::number(s) + '\t' + Real(3.0, 5.6) + '\t' + Real(0, 0.5) + '\t' + Real(0, 30) + '\n';
    }
    Write(name + u".txt"_qs, bytes);
    instances_.push_back(instance);
  }

  // pick runs over 0..size+1. With six instances, 0..5 picks an instance line, 6 a missing
  // instance and 7 the duplicate line.
  QByteArray SolutionLine() {
    const int pick = Uniform(0, int(instances_.size()) + 1);
    if (pick == int(instances_.size()))
      return Chance(0.5) ? "nope\t1\n" : "../gen0\t1\n"; // missing; never looked up
    if (pick > int(instances_.size()))
      return "gen1\t1 2\t2\n"; // surgery 2 planned twice
    const TInstance &instance = instances_[size_t(pick)];
    // One field per OR. For the 0-OR instance this is empty: the loop does not run and the 99
    // branch is skipped.
    std::vector<QList<QByteArray>> fields(size_t(instance.ORs));
    for (int s = 1; s <= instance.surgeries && instance.ORs > 0; ++s) {
      if (Chance(0.15))
        continue; // cancelled
      // Each surgery that is not cancelled goes to a random OR.
      fields[size_t(Uniform(0, instance.ORs - 1))].append(QByteArray::number(s));
    }
    // 99 exceeds the most surgeries any instance gets, which is 9.
    if (instance.ORs > 0 && Chance(0.1))
      fields[0].append("99"); // not in the instance
    QByteArray line = instance.name;
    for (const auto &f : fields)
      line += '\t' + f.join(' ');
    // Adds a field beyond the instance's ORs.
    if (Chance(0.1))
      line += "\tignored";
    return line + '\n';
  }

  void WriteSolution(const QString &name, int lines, bool manyErrors) {
    QByteArray bytes;
    if (manyErrors)
      for (int k = 0; k < 6; ++k)
        bytes += "absent" + QByteArray::number(k) + "\t1\n";
    for (int k = 0; k < lines; ++k)
      bytes += SolutionLine();
    Write(name, bytes);
    solutions_.append(name);
  }

  // The seed fixes the engine's sequence, so a given seed writes the same files within one
  // standard library.
  std::mt19937 rng_;
  // The folder and everything written into it are removed when the GeneratedCases object is
  // destroyed.
  QTemporaryDir dir_;
  std::vector<TInstance> instances_;
  QStringList solutions_;
};

// Three seeds, two locales and two variants give 12 runs, each in three formats.
TEST(StructuredOutput, GeneratedCasesInBothVariantsAndLocales) {
  std::set<std::string> kinds;
  for (const uint32_t seed : {1u, 2u, 3u}) {
    // Each seed gets its own fresh folder.
    GeneratedCases cases(seed);
    for (const QString &locale : kLocales) {
      for (const QString &variant : {u"A"_qs, u"B"_qs}) {
        SCOPED_TRACE(QStringLiteral("seed %1, %2, variant %3").arg(seed).arg(locale, variant).toStdString());
        const TFormats f = RunEveryFormat(QStringList{u"--variant"_qs, variant} + cases.Args(), QString(), locale);
        EXPECT_EQ(f.text.status, 1) << f.text.err.toStdString();
        ExpectAgreeing(f);
        const auto seen = KindsIn(f.jsonl.out);
        kinds.insert(seen.begin(), seen.end());
      }
    }
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"result", "invalid", "duplicate", "missing-instance", "unreadable-line",
                                          "missing-solution-file", "too-many-errors", "summary"}));
}

// The same one-OR instance as the VarnoltCheck fixture, with a decimal comma in its second row.
class StructuredRun : public CliTest {
protected:
  void SetUp() override { Write(u"one.txt"_qs, "a\nb\nc\n1\n5\n6\n7\n8\n9\n10\n1\t0\t0\t99\n2\t0\t0\t199,5\n"); }
};

TEST_F(StructuredRun, AFailureEndsWithTheFailureObjectAndExitStatus3) {
  Write(u"s.sol"_qs, "one\t1 2\none\nnever\t1\n");
  const TFormats f = RunEveryFormat({u"s.sol"_qs}, dir.path(), u"C.UTF-8"_qs);
  for (const TCheckResult *r : {&f.text, &f.jsonl, &f.csv}) {
    EXPECT_EQ(r->status, 3);
    EXPECT_EQ(r->err, Dir() + "/s.sol:2: varnolt-check: List index out of bounds (1)\n");
  }
  // The failure object gives the bare file name, the full path, the line that failed, an empty log
  // array and the message.
  EXPECT_TRUE(f.jsonl.out.endsWith(R"j({"kind":"failure","file":"s.sol","path":")j" + Dir() +
                                   R"j(/s.sol","line":2,"log":[],"message":"List index out of bounds (1)"})j"
                                   "\n"))
      << f.jsonl.out.toStdString();
  // CSV rows end in CRLF. A failure row fills only kind, file, line and the message column.
  EXPECT_TRUE(f.csv.out.endsWith("\r\nfailure,s.sol,2,,,,,,,,,,List index out of bounds (1)\r\n"))
      << f.csv.out.toStdString();
  ExpectAgreeing(f);

  // Before any solution file: no file, no line.
  const TFormats early = RunEveryFormat({u"--log"_qs, u"no/such/x.log"_qs, u"s.sol"_qs}, dir.path(), u"C"_qs);
  EXPECT_EQ(early.jsonl.status, 3);
  EXPECT_EQ(early.jsonl.out, R"j({"kind":"failure","log":[],"message":"Cannot create file \"no/such/x.log\". )j"
                             R"j(No such file or directory."})j"
                             "\n");
  // Inside a quoted CSV field, each double quote is written twice.
  EXPECT_EQ(early.csv.out, "kind,file,line,instance,variant,overtime,idle_time,scheduled,cancelled,planned_time,"
                           "cancelled_time,reason,message\r\n"
                           "failure,,,,,,,,,,,,\"Cannot create file \"\"no/such/x.log\"\". No such file or "
                           "directory.\"\r\n");
}

TEST_F(StructuredRun, LogFileKeepsTheTextLogBesideTheChosenFormat) {
  // The third line names an instance with Latin-1 é bytes, which gives a logged error line to
  // compare.
  Write(u"s.sol"_qs, "one\t1 2\none\t1\n\xe9t\xe9\t1\n");
  for (const QString &format : {u"jsonl"_qs, u"csv"_qs}) {
    SCOPED_TRACE(format.toStdString());
    // A run with the default format and locale, used as the reference log.
    const TCheckResult plain = RunCheckProcess({u"--log"_qs, u"plain.log"_qs, u"s.sol"_qs}, dir.path());
    const TCheckResult r = RunCheckProcess({u"--log"_qs, u"out.log"_qs, u"--format"_qs, format, u"s.sol"_qs},
                                           dir.path(), u"de_DE.UTF-8"_qs);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.startsWith(format == u"csv"_qs ? "kind,file," : "{\"kind\":\"result\"")) << r.out.toStdString();
    QByteArray log = Read(u"out.log"_qs);
    EXPECT_TRUE(log.contains("179,5")) << "the log file has the locale's separator";
    // 179,5 and 300,5 are the only decimals in this log, so putting points back must give the
    // plain log exactly.
    EXPECT_EQ(QByteArray(log).replace("179,5", "179.5").replace("300,5", "300.5"), Read(u"plain.log"_qs));
    if (format == u"jsonl"_qs) {
      // The same lines as the standard output's log arrays, once back in UTF-8 with LF.
      QStringDecoder codePage("windows-1252");
      // The log file is in the code page with CRLF, while the JSON log arrays hold UTF-8 with LF,
      // so the log is converted before the two are compared.
      const QByteArray utf8 = QString(codePage(log.replace("\r\n", "\n"))).toUtf8();
      const TValidation v = ValidateJsonLines(r.out, &utf8);
      EXPECT_EQ(v.Status, 0) << v.Findings;
      // é appears as its UTF-8 bytes C3 A9 in both the path and the message.
      EXPECT_TRUE(r.out.contains("\"file\":\"s.sol\",\"path\":\"" + Dir() +
                                 "/s.sol\",\"line\":3,\"log\":[\"ERROR: "
                                 "Cannot find the instance " +
                                 Dir() + "/\xc3\xa9t\xc3\xa9.txt! Skipping solution.\"]"))
          << r.out.toStdString();
    }
  }
}

TEST_F(StructuredRun, ExplainWritesDiagnosticsAndLeavesStandardOutputAlone) {
  const QString examples = ExamplesDir();
  // encodeName gives the bytes in which the program prints the folder.
  const QByteArray dirBytes = QFile::encodeName(QDir::cleanPath(examples));
  const QStringList args{u"--variant"_qs,
                         u"A"_qs,
                         u"--instances"_qs,
                         examples,
                         examples + u"/twice.sol"_qs,
                         examples + u"/verdicts.sol"_qs,
                         examples + u"/missing.sol"_qs,
                         examples + u"/clean.sol"_qs};
  const TCheckResult quiet = RunCheckProcess(args);
  for (const QString &format : {u"text"_qs, u"jsonl"_qs}) {
    SCOPED_TRACE(format.toStdString());
    const TCheckResult explained = RunCheckProcess(QStringList{u"--explain"_qs, u"--format"_qs, format} + args);
    EXPECT_EQ(explained.status, 1);
    // Only the text run is compared, since quiet ran with the default text format.
    if (format == u"text"_qs) {
      EXPECT_EQ(explained.out, quiet.out);
    }
    // The diagnostics do not depend on the format. clean.sol contributes none; each file with a
    // problem gives one error and one note.
    EXPECT_EQ(explained.err, dirBytes +
                                 "/twice.sol:1: error: a surgery is planned more than once (instance "
                                 "\"tiny\")\n" +
                                 dirBytes + "/twice.sol:1: note: surgery 2 is planned in OR 1 and OR 2\n" + dirBytes +
                                 "/verdicts.sol:1: error: invalid for variant A: overtime 110.760586713025 (instance "
                                 "\"crowded\")\n" +
                                 dirBytes +
                                 "/verdicts.sol:1: note: OR 1 planned 590.760586713025, 110.760586713025 "
                                 "over 480\n" +
                                 dirBytes + "/missing.sol:1: error: instance \"nowhere\" not found\n" + dirBytes +
                                 "/missing.sol:1: note: no file " + dirBytes + "/nowhere.txt\n");
  }
}

// Standard output is written in pieces that end on multiples of their size
// in its file, from wherever the file stood when the run began; what is
// left over waits for the next piece and for the end, and none of it is
// lost or moved.
TEST_F(StructuredRun, OutputThatStartsPartWayIntoItsFileIsWrittenWhole) {
  QByteArray lines;
  // Every third line, starting with the first, puts its surgeries in two OR fields of the one-OR
  // instance, so the rows vary.
  for (int k = 0; k < 8000; ++k)
    lines += k % 3 ? "one\t1 2\n" : "one\t2\t1\n";
  Write(u"s.sol"_qs, lines);
  for (const QString &format : {u"text"_qs, u"jsonl"_qs, u"csv"_qs}) {
    SCOPED_TRACE(format.toStdString());
    const QStringList args{u"--format"_qs, format, u"s.sol"_qs};
    const TCheckResult fromStart = RunCheckInProcess(args, dir.path());
    // 3 << 16 is 196608 bytes.
    ASSERT_GT(fromStart.out.size(), 3 << 16) << "too short to need several pieces of the text log";
    // The file starts out holding either 1000 bytes or 1 << 18 = 262144 bytes.
    for (const qsizetype already : {qsizetype(1000), qsizetype(1) << 18}) {
      const QByteArray before(already, 'x');
      // Anonymous in-memory files. After the write below, the offset stands at the end of the
      // filler, so the run writes from there.
      const int out = ::memfd_create("stdout", MFD_CLOEXEC), err = ::memfd_create("stderr", MFD_CLOEXEC);
      ASSERT_EQ(::write(out, before.constData(), size_t(before.size())), before.size());
      const QString cwd = QDir::currentPath();
      // The working folder is switched because s.sol is a relative name and VarnoltCheckMain
      // resolves it in the process's current folder.
      ASSERT_TRUE(QDir::setCurrent(dir.path()));
      const int status = VarnoltCheckMain(args, out, err, nullptr);
      QDir::setCurrent(cwd);
      EXPECT_EQ(status, fromStart.status);
      // Compared whole, so any byte that was lost, duplicated or moved shows.
      EXPECT_TRUE(ReadBackAndClose(out) == before + fromStart.out) << "after " << already << " bytes";
      EXPECT_EQ(ReadBackAndClose(err), fromStart.err);
    }
  }
}

} // namespace
