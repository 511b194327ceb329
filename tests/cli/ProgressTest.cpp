// The progress line, driven by a clock and a terminal of the test's own.
#include "cli/Progress.h"
#include "cli/OutputSink.h"
#include "io/Descriptors.h"

#include <gtest/gtest.h>

#include <memory>
#include <pty.h>
#include <unistd.h>

namespace {

struct FakeTerminal {
  int64_t now = 0;
  std::vector<QByteArray> writes;
  std::unique_ptr<TProgress> Open(std::vector<TProgress::TFile> files, int columns = 0) {
    return std::make_unique<TProgress>(
        std::move(files), columns, [this] { return now; }, [this](const QByteArray &b) { writes.push_back(b); });
  }
};

const QByteArray kErase = "\r\x1b[K";

TEST(Progress, SaysFileShareRateAndTimeLeft) {
  struct Case {
    const char *what;
    std::vector<TProgress::TFile> files;
    int enter; // files entered
    int64_t bytes, lines, elapsedMs;
    int columns;
    const char *expected;
  };
  const std::vector<TProgress::TFile> six = {{u"a.sol"_qs, 100}, {u"clean.sol"_qs, 1000}, {u"c.sol"_qs, 0},
                                             {u"d.sol"_qs, 900}, {u"e.sol"_qs, 500},      {u"f.sol"_qs, 500}};
  const std::vector<Case> cases = {
      // 100 + 925 of 3000 bytes; 248,000 lines in 20 s; 1975 bytes to go at 1025 per 20 s.
      {"the usual line", six, 2, 925, 248'000, 20'000, 0, "clean.sol (2 of 6)  34%  12,400 lines/s  about 39 s left"},
      {"the share is rounded down, the time left up", six, 2, 899, 1, 1'000, 0,
       "clean.sol (2 of 6)  33%  1 lines/s  about 3 s left"},
      {"a file read further than it was long counts as read", six, 2, 5000, 10, 1'000, 0,
       "clean.sol (2 of 6)  36%  10 lines/s  about 2 s left"},
      {"no estimate in the first second", six, 1, 50, 999, 500, 0, "a.sol (1 of 6)  1%  2,000 lines/s"},
      {"nothing read yet", six, 1, 0, 0, 3'000, 0, "a.sol (1 of 6)  0%  0 lines/s"},
      {"minutes", {{u"x"_qs, 1000}}, 1, 10, 5, 10'000, 0, "x (1 of 1)  1%  1 lines/s  about 17 min left"},
      {"hours",
       {{u"x"_qs, 100'000}},
       1,
       10,
       5'000'000,
       10'000,
       0,
       "x (1 of 1)  0%  500,000 lines/s  about 27 h 47 min left"},
      {"sizes unknown (pipes)",
       {{u"in"_qs, 0}, {u"out"_qs, 0}},
       2,
       0,
       1'234'567,
       1'000,
       0,
       "out (2 of 2)  1,230,000 lines/s"},
      {"control characters are shown, not sent",
       {{u"a\x1b[2Jb.sol"_qs, 10}},
       1,
       5,
       0,
       2'000,
       0,
       "a\\x1B[2Jb.sol (1 of 1)  50%  0 lines/s  about 2 s left"},
      {"a narrow terminal: the estimate goes first", six, 2, 925, 248'000, 20'000, 48,
       "clean.sol (2 of 6)  34%  12,400 lines/s"},
      {"then the rate", six, 2, 925, 248'000, 20'000, 30, "clean.sol (2 of 6)  34%"},
      {"then the name gives way from its start",
       {{u"a-very-long-name-of-a-solution-file.sol"_qs, 10}},
       1,
       5,
       0,
       2'000,
       30,
       "...ion-file.sol (1 of 1)  50%"},
      {"never wider than the terminal", six, 2, 925, 248'000, 20'000, 8, " (2 of "},
  };
  for (const Case &c : cases) {
    FakeTerminal terminal;
    auto progress = terminal.Open(c.files, c.columns);
    for (int i = 0; i < c.enter; ++i)
      progress->EnteringFile();
    progress->LineDone(c.lines);
    progress->BytesRead(c.bytes);
    EXPECT_EQ(progress->Text(c.elapsedMs).toStdString(), c.expected) << c.what;
  }
}

TEST(Progress, DoneFilesCountWholeAndTheirLinesAddUp) {
  FakeTerminal terminal;
  auto progress = terminal.Open({{u"a.sol"_qs, 1000}, {u"b.sol"_qs, 3000}});
  progress->EnteringFile();
  progress->LineDone(70);
  progress->BytesRead(400); // a file may end before its last bytes (byte 26)
  progress->EnteringFile();
  progress->LineDone(30);
  progress->BytesRead(1500);
  EXPECT_EQ(progress->Text(1'000).toStdString(), "b.sol (2 of 2)  62%  100 lines/s  about 1 s left");
}

TEST(Progress, RedrawsAtMostTenTimesASecondAndErasesAtTheEnd) {
  FakeTerminal terminal;
  auto progress = terminal.Open({{u"a.sol"_qs, 1000}});
  progress->EnteringFile();
  // A quick run shows nothing at all.
  terminal.now = 99;
  progress->Refresh();
  progress->Clear();
  EXPECT_TRUE(terminal.writes.empty());
  // Then the line is asked for every millisecond for three seconds.
  for (terminal.now = 100; terminal.now < 3'100; ++terminal.now)
    for (int tick = 0; tick < 1024; ++tick)
      progress->Tick();
  ASSERT_EQ(terminal.writes.size(), 30u);
  for (const QByteArray &w : terminal.writes)
    EXPECT_TRUE(w.startsWith(kErase) && w.size() > kErase.size()) << w.toStdString();
  EXPECT_EQ(terminal.writes.back(), kErase + "a.sol (1 of 1)  0%  0 lines/s");
  progress.reset();
  EXPECT_EQ(terminal.writes.size(), 31u);
  EXPECT_EQ(terminal.writes.back(), kErase);

  // Tick looks at the clock only once in 1024 calls.
  FakeTerminal quiet;
  auto sparse = quiet.Open({{u"a.sol"_qs, 1000}});
  quiet.now = 1'000;
  for (int tick = 0; tick < 1023; ++tick)
    sparse->Tick();
  EXPECT_TRUE(quiet.writes.empty());
  sparse->Tick();
  EXPECT_EQ(quiet.writes.size(), 1u);
  // A disabled line shows nothing.
  sparse->Disable();
  quiet.now = 5'000;
  sparse->Refresh();
  EXPECT_EQ(quiet.writes.size(), 2u); // the erase that Disable() made
}

// Workers add what they read to counters that one line shows.
TEST(Progress, WorkersCountersReachTheLine) {
  TProgressCounters counters;
  {
    TProgress a(counters, 1000), b(counters, 3000);
    a.LineDone(250);
    a.BytesRead(200);
    b.LineDone(100);
    b.BytesRead(5000); // never more than the file holds
    EXPECT_EQ(counters.Bytes.load(), 3200);
    EXPECT_EQ(counters.Lines.load(), 350);
    a.LineDone(300); // told at the next look, or at the end
    EXPECT_EQ(counters.Lines.load(), 350);
  }
  EXPECT_EQ(counters.Bytes.load(), 4000);
  EXPECT_EQ(counters.Lines.load(), 400);
  FakeTerminal terminal;
  auto progress = terminal.Open({{u"a.sol"_qs, 1000}, {u"b.sol"_qs, 3000}, {u"c.sol"_qs, 4000}});
  progress->UseCounters(&counters);
  progress->EnteringFile();
  EXPECT_EQ(progress->Text(2'000).toStdString(), "a.sol (1 of 3)  50%  200 lines/s  about 2 s left");
}

// Rows written to a file leave the line standing; rows written to a
// terminal, which may be the same one, take it away first.
TEST(Progress, ErasedOnlyBeforeRowsReachATerminal) {
  int master = -1, terminal = -1;
  ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  const int file = OpenMemoryFile("rows");
  struct Case {
    int fd;
    size_t writes; // the line, then the erase where one is due
  };
  for (const Case &c : {Case{file, 1}, Case{terminal, 2}}) {
    FakeTerminal screen;
    auto progress = screen.Open({{u"a.sol"_qs, 1000}});
    screen.now = 1'000;
    progress->Refresh();
    TOutputSink sink(TOutputOptions{}, c.fd, -1, *progress);
    sink.LogLine(u"row"_qs);
    sink.Flush();
    EXPECT_EQ(screen.writes.size(), c.writes) << (c.fd == file ? "to a file" : "to a terminal");
    EXPECT_EQ(screen.writes.back().startsWith("\r\x1b[Ka.sol"), c.writes == 1);
  }
  EXPECT_EQ(ReadBack(file), "row\n");
  ::close(file);
  ::close(terminal);
  ::close(master);
}

} // namespace
