// --keep-going: a failure inside a solution file ends that file only; the
// run goes on with the next file exactly as a run over the files after it
// would, the same bytes with any --jobs, and ends with exit status 3.
#include "support/CheckProcess.h"
#include "support/JsonlValidator.h"

#include <map>

namespace {

const QByteArray kHeader = "FileNm\tOvertime\tIdleTime\t# jobs scheduled\t# jobs cancelled\tTotal time "
                           "planned\tTotal time cancelled\tSolution file\n";

class KeepGoing : public CliTest {
protected:
  void SetUp() override {
    Write(u"two.txt"_qs, "a\nb\nc\n2\n5\n6\n7\n8\n9\n10\n1\t0\t0\t99\n2\t0\t0\t199\n3\t0\t0\t49\n");
    a = Write(u"a.sol"_qs, "two\t1\t2 3\ntwo\t1 1\t\nnowhere\t1\n");
    b = Write(u"b.sol"_qs, "two\t3\t1 2\ntwo\t1  2\t3\ntwo\t1\t2\n"); // line 2 ends the file
    c = Write(u"c.sol"_qs, "two\t2\t1\n");
    d = Write(u"d.sol"_qs, "two\t1 2\n"); // line 1 lacks OR field 2
  }
  TCheckResult Run(QStringList args) { return RunCheckInProcess(QStringList{u"--instances"_qs, dir.path()} + args); }
  QString a, b, c, d;
};

TEST_F(KeepGoing, AFailureEndsItsFileOnlyAndTheRestIsCheckedAsOnItsOwn) {
  const QString log = dir.filePath(u"run.log"_qs);
  std::map<QByteArray, QByteArray> outputs;
  for (const char *format : {"text", "jsonl", "csv"}) {
    SCOPED_TRACE(format);
    const QStringList f{u"--format"_qs, QString::fromLatin1(format)};
    const TCheckResult going = Run(f + QStringList{u"--keep-going"_qs, a, b, c, d});
    EXPECT_EQ(going.status, 3);
    outputs[format] = going.out;
    // Up to b's failure, what the run without the option writes; after it, a run over c alone.
    const TCheckResult first = Run(f + QStringList{a, b});
    const TCheckResult rest = Run(f + QStringList{c});
    const TCheckResult last = Run(f + QStringList{d});
    EXPECT_EQ(first.status, 3);
    QByteArray expected = first.out;
    QByteArray restOut = rest.out, lastOut = last.out;
    if (QByteArray(format) == "text") {
      restOut.remove(0, kHeader.size());
      lastOut.remove(0, kHeader.size());
      expected += restOut + lastOut;
      EXPECT_EQ(going.out, expected);
    } else if (QByteArray(format) == "csv") {
      const qsizetype headerEnd = restOut.indexOf("\r\n") + 2;
      expected += restOut.mid(headerEnd) + lastOut.mid(headerEnd);
      EXPECT_EQ(going.out, expected);
    } else {
      // c's objects, d's failure, then one summary of the whole run.
      restOut.truncate(restOut.lastIndexOf("{\"kind\":\"summary\""));
      expected += restOut + lastOut;
      expected += "{\"kind\":\"summary\",\"files\":4,\"lines\":7,\"results\":2,\"invalid\":1,\"messages\":2,"
                  "\"failures\":2,\"exit_status\":3}\n";
      EXPECT_EQ(going.out, expected);
    }
    // Standard error: each failure where it happened, as the run without the option ends.
    EXPECT_EQ(going.err, first.err + last.err);
    EXPECT_TRUE(going.err.startsWith(QFile::encodeName(b) + ":2: varnolt-check: '' is not a valid integer value.\n"))
        << going.err.toStdString();
  }
  // Every object fits the schema, and the text log and the CSV are the same run's.
  const TValidation v = ValidateJsonLines(outputs["jsonl"], &outputs["text"], &outputs["csv"]);
  EXPECT_EQ(v.Status, 0) << v.Findings;

  // The log file too, one header row; and the page of the report lists both failures.
  const QString page = dir.filePath(u"run.html"_qs);
  const TCheckResult going = Run({u"--keep-going"_qs, u"--log"_qs, log, u"--report"_qs, page, a, b, c, d});
  EXPECT_EQ(going.status, 3);
  const QByteArray bytes = Read(u"run.log"_qs);
  EXPECT_EQ(bytes.count("FileNm\t"), 1);
  EXPECT_TRUE(bytes.endsWith("\r\nc.sol\tINVALID (surgeries cancelled)\r\n")) << bytes.toStdString();
  const QByteArray html = Read(u"run.html"_qs);
  EXPECT_EQ(html.count("<td>failure<td>"), 2);
  EXPECT_TRUE(html.contains("<th scope=\"row\">Files ended by a failure</th><td class=\"n\">2</td>"));
  EXPECT_TRUE(html.contains("<td>complete</td>")) << "the run itself went through";
}

TEST_F(KeepGoing, SameBytesWithAnyJobs) {
  const QString page = dir.filePath(u"r.html"_qs);
  for (const char *format : {"text", "jsonl", "csv"}) {
    SCOPED_TRACE(format);
    const QStringList args{u"--keep-going"_qs,
                           u"--explain"_qs,
                           u"--format"_qs,
                           QString::fromLatin1(format),
                           u"--report"_qs,
                           page,
                           a,
                           b,
                           c,
                           d,
                           b};
    const TCheckResult one = Run(QStringList{u"--jobs"_qs, u"1"_qs} + args);
    const QByteArray onePage = Read(u"r.html"_qs);
    EXPECT_EQ(one.status, 3);
    for (const char *jobs : {"2", "4"}) {
      const TCheckResult many = Run(QStringList{u"--jobs"_qs, QString::fromLatin1(jobs)} + args);
      EXPECT_EQ(many.status, one.status) << jobs;
      EXPECT_EQ(many.out, one.out) << jobs;
      EXPECT_EQ(many.err, one.err) << jobs;
      EXPECT_EQ(Read(u"r.html"_qs), onePage) << jobs;
    }
  }
}

// Without failures the option changes nothing but the summary's count; a
// failure no file causes still ends the run.
TEST_F(KeepGoing, NoFailureAndAFailureOfTheOutput) {
  const TCheckResult plain = Run({u"--format"_qs, u"jsonl"_qs, a, c});
  const TCheckResult going = Run({u"--keep-going"_qs, u"--format"_qs, u"jsonl"_qs, a, c});
  EXPECT_EQ(going.status, plain.status);
  QByteArray expected = plain.out;
  expected.replace(",\"exit_status\":1}", ",\"failures\":0,\"exit_status\":1}");
  EXPECT_EQ(going.out, expected);
  const TCheckResult noLog = Run({u"--keep-going"_qs, u"--log"_qs, dir.filePath(u"no/such/x.log"_qs), a, b, c});
  EXPECT_EQ(noLog.status, 3);
  EXPECT_TRUE(noLog.err.startsWith("varnolt-check: Cannot create file")) << noLog.err.toStdString();
}

} // namespace
