#pragma once

#include "check/CheckRun.h"
#include "check/LogText.h"
#include "support/FakeHost.h"
#include "support/QtPrinters.h"
#include "utils/Failure.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

inline void PrintTo(OutcomeKind kind, std::ostream *os) { *os << OutcomeKindName(kind).toString().toStdString(); }

// Keeps what the run handed over: each outcome's kind, log lines and line, and the totals.
class RecordingSink : public OutcomeSink {
public:
  struct Seen {
    OutcomeKind Kind;
    int64_t Line;
    QStringList Log;
    QString Message;
  };
  std::vector<Seen> seen;
  std::optional<TRunTotals> totals;

  void Outcome(const TLineOutcome &o) override {
    Seen s{o.Kind, o.Line, {}, o.Message};
    for (int k = 0; k < LogLineCount(o); ++k) {
      QString line;
      AppendLogLine(line, o, k);
      s.Log.append(line);
    }
    seen.push_back(s);
  }
  void RunEnded(const TRunTotals &t) override { totals = t; }

  void Reset() {
    seen.clear();
    totals.reset();
  }
  // Log lines other than the header and result rows.
  int MessagesLogged() const {
    int n = 0;
    for (const Seen &s : seen)
      if (s.Kind != OutcomeKind::Result)
        n += int(s.Log.size());
    return n;
  }
};

// A temporary folder that is both the solution and the instance directory
// unless a test says otherwise, with tiny verbs to fill it.
class RunTest : public ::testing::Test {
protected:
  QTemporaryDir dir;
  FakeHost host;
  RecordingSink sink;
  TInstanceCache cache;

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    host.solutionDir = host.instanceDir = QDir::cleanPath(dir.path());
  }

  QString PathOf(const QString &name) const { return dir.filePath(name); }

  void WriteBytes(const QString &name, const QByteArray &bytes) {
    QFile f(PathOf(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }

  // An instance: OR count on line 4, then one surgery line per entry from line 11.
  void WriteInstance(const QString &name, const QByteArray &orCount, const QList<QByteArray> &surgeries) {
    QByteArray bytes = "name\ncomment\ncomment\n" + orCount + "\tORs\n5\n6\n7\n8\n9\nnr\tmu\tsigma\tshift\n";
    for (const QByteArray &s : surgeries)
      bytes += s + "\n";
    WriteBytes(name + QStringLiteral(".txt"), bytes);
  }

  void WriteSolution(const QString &name, const QByteArray &bytes) {
    WriteBytes(name, bytes);
    host.entries.append(name);
  }

  int MessagesLoggedByLastRun() const { return sink.MessagesLogged(); }

  // Runs and returns the lines after the header row.
  QStringList Run() {
    host.lines.clear();
    sink.Reset();
    ProcessFile(host, sink, cache);
    EXPECT_EQ(host.caption, QStringLiteral("&Check solution"));
    if (host.lines.isEmpty() || host.lines.front() != HeaderRow()) {
      ADD_FAILURE() << "no header row";
      return host.lines;
    }
    return host.lines.mid(1);
  }

  // Runs, expecting a run-ending failure; returns its message.
  QString RunFailing() {
    host.lines.clear();
    sink.Reset();
    try {
      ProcessFile(host, sink, cache);
    } catch (const PlatformError &e) {
      EXPECT_EQ(host.caption, QStringLiteral("&Check solution"));
      return e.Message();
    }
    ADD_FAILURE() << "the run did not fail";
    return {};
  }
};
