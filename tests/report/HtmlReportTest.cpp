// The HTML report end to end: it validates, renders in a real browser (a
// screenshot that is not blank, a DOM whose figures are those of the JSON
// lines of the same run), holds hostile names as text, is the same with
// several jobs, keeps what a failure ended, and stays small for big runs.
#include "report/HtmlReport.h"
#include "risk/Risk.h"
#include "support/CheckProcess.h"
#include "utils/NumberFormat.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <map>

namespace {

const QString kTidy = QStringLiteral("/usr/bin/tidy");
const QString kChromium = QStringLiteral("/usr/bin/chromium");

struct TProcessResult {
  int status = -1;
  QByteArray out, err;
};

TProcessResult RunTool(const QString &program, const QStringList &args, int timeoutMs = 120000) {
  QProcess p;
  p.start(program, args);
  p.closeWriteChannel();
  TProcessResult r;
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

// Headless Chromium on the page, as root in a container: no sandbox, no profile, no network.
TProcessResult Chromium(const QString &page, const QStringList &what) {
  QTemporaryDir profile;
  return RunTool(kChromium, QStringList{QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                                        QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
                                        QStringLiteral("--disable-background-networking"),
                                        QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                                        QStringLiteral("--user-data-dir=") + profile.path()} +
                                what + QStringList{QStringLiteral("file://") + page});
}

QByteArray ReadFile(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// tidy's verdict: nothing at all to say, not even a warning.
void ExpectValid(const QString &page) {
  const TProcessResult t = RunTool(kTidy, {QStringLiteral("-errors"), QStringLiteral("-q"), page});
  EXPECT_EQ(t.status, 0) << t.err.left(2000).toStdString();
  EXPECT_EQ(t.err, QByteArray());
}

// A JSON value's text as the JSON line writes it.
QByteArray JsonField(const QByteArray &object, const char *key) {
  const QRegularExpression re(QStringLiteral("\"%1\":(\"[^\"]*\"|[^,}\\]]+)").arg(QLatin1String(key)));
  const auto m = re.match(QString::fromUtf8(object));
  QByteArray v = m.hasMatch() ? m.captured(1).toUtf8() : QByteArray();
  if (v.startsWith('"'))
    v = v.mid(1, v.size() - 2);
  return v;
}

QByteArray JsonLineOf(const QByteArray &jsonl, const QByteArray &start) {
  for (const QByteArray &line : jsonl.split('\n'))
    if (line.startsWith(start))
      return line;
  return {};
}

// A time as the lines table shows it, two decimals, with the JSON's exact
// figure as its title where the two differ.
QByteArray TimeCell(const QByteArray &exact) {
  char shown[64];
  std::snprintf(shown, sizeof shown, "%.2f", exact.toDouble());
  return QByteArray(shown).toDouble() == exact.toDouble() ? "<td>" + QByteArray(shown) + "</td>"
                                                          : "<td title=\"" + exact + "\">" + shown + "</td>";
}

// The table row the DOM must hold for a result or invalid object of the JSON lines.
QByteArray ExpectedRow(const QByteArray &object) {
  const QByteArray kind = JsonField(object, "kind");
  QByteArray row = kind == "result" ? "<tr><td>" : "<tr class=\"invalid\"><td>";
  QByteArray file = JsonField(object, "file");
  if (const qsizetype dot = file.lastIndexOf('.'); dot > 0)
    file.insert(dot, "<wbr>"); // where a long name may break
  row += file + "</td><td>" + JsonField(object, "line") + "</td><td>" + JsonField(object, "instance") + "</td><td>" +
         kind + "</td>";
  row += TimeCell(JsonField(object, "overtime")) + TimeCell(JsonField(object, "idle_time"));
  row += "<td>" + JsonField(object, "scheduled") + "</td><td>" + JsonField(object, "cancelled") + "</td>";
  row += TimeCell(JsonField(object, "planned_time")) + TimeCell(JsonField(object, "cancelled_time"));
  return row;
}

class HtmlReport : public CliTest {
protected:
  QStringList files;

  void SetUp() override {
    // Two ORs, three surgeries of 100, 200 and 300; the third random.
    Write(QStringLiteral("three.txt"), "a\nb\nc\n2\n5\n6\n7\n8\n9\n10\n1\t0\t0\t99\n2\t0\t0\t199\n3\t5\t0.4\t120\n");
  }
  void Solution(const QString &name, int lines, int seed) {
    static const char *const kLines[] = {"three\t1 2\t3\n", "three\t1 2 3\t\n", "three\t1\t3\n",    "nowhere\t1\n",
                                         "three\t1 1\t\n",  "three\t3\t2 1\n",  "three\t3 2 1\t\n", "three\t2\t\n"};
    QByteArray bytes;
    for (int k = 0; k < lines; ++k)
      bytes += kLines[(k * 7 + seed) % 8];
    Write(name, bytes);
    files.append(dir.filePath(name));
  }
  QString Page() const { return dir.filePath(QStringLiteral("report.html")); }
};

TEST_F(HtmlReport, RendersInChromiumWithTheFiguresOfTheJsonLines) {
  ASSERT_TRUE(QFile::exists(kChromium)) << "chromium is missing: make deps";
  ASSERT_TRUE(QFile::exists(kTidy)) << "tidy is missing: make deps";
  const QString examples = ExamplesDir();
  QStringList args{u"--instances"_qs, examples, u"--format"_qs, u"jsonl"_qs, u"--report"_qs, Page()};
  for (const char *f : {"clean.sol", "twice.sol", "unreadable.sol", "verdicts.sol", "missing.sol"})
    args.append(examples + u'/' + QString::fromLatin1(f));
  const TCheckResult r = RunCheckProcess(args);
  EXPECT_EQ(r.status, 1);
  ExpectValid(Page());
  const QByteArray html = ReadFile(Page());
  EXPECT_FALSE(html.contains("http:") || html.contains("https:") || html.contains(" src=") || html.contains("<link"))
      << "the page refers to nothing outside it";

  const TProcessResult dom = Chromium(Page(), {QStringLiteral("--dump-dom")});
  ASSERT_EQ(dom.status, 0) << dom.err.left(2000).toStdString();
  const QByteArray summary = JsonLineOf(r.out, "{\"kind\":\"summary\"");
  ASSERT_FALSE(summary.isEmpty());
  const std::pair<const char *, const char *> figures[] = {{"Solution files reached", "files"},
                                                           {"Lines read", "lines"},
                                                           {"Result rows", "results"},
                                                           {"Verdicts", "invalid"},
                                                           {"Messages", "messages"},
                                                           {"Exit status", "exit_status"}};
  for (const auto &[label, key] : figures) {
    const QByteArray cell =
        QByteArray("<th scope=\"row\">") + label + "</th><td class=\"n\">" + JsonField(summary, key) + "</td>";
    EXPECT_TRUE(dom.out.contains(cell)) << cell.toStdString();
  }
  // Every result and invalid line is one row of the table with the JSON's figures.
  int judged = 0;
  for (const QByteArray &line : r.out.split('\n')) {
    if (!line.startsWith("{\"kind\":\"result\"") && !line.startsWith("{\"kind\":\"invalid\""))
      continue;
    ++judged;
    EXPECT_TRUE(dom.out.contains(ExpectedRow(line))) << ExpectedRow(line).toStdString();
  }
  EXPECT_EQ(judged, 5);
  // The script made every header a sort button; the page reads the same without it.
  EXPECT_TRUE(dom.out.contains("<th scope=\"col\"><button type=\"button\">Instance</button></th>"));
  EXPECT_TRUE(html.contains("<th scope=\"col\">Instance</th>"));
  // The invalid line and the best and worst line of each instance, once each: clean 1
  // (tiny), unreadable 1 (broken), verdicts 1 (crowded's worst) and 2 (invalid, crowded's best).
  EXPECT_EQ(dom.out.count("<figure"), 4);
  EXPECT_EQ(dom.out.count("<svg"), 4);
  EXPECT_EQ(dom.out.count("<title>Surgery "), 4 + 3 + 3 + 2);
  EXPECT_TRUE(dom.out.contains("<title>verdicts.sol line 1, instance crowded: result; overtime 110.76,"));
  EXPECT_EQ(dom.out.count("url(#chart-"), 1) << "the one OR over capacity is hatched";
  // Segments read for people: one decimal for durations, at most three for the parameters.
  EXPECT_TRUE(dom.out.contains("<title>Surgery 1, expected 306; P1 5.5 P2 0.3 P3 50</title>"));
  EXPECT_TRUE(dom.out.contains("<title>Surgery 3, expected 59.9; P1 4 P2 0.1 P3 5</title>"));

  // The lines table laid out as blocks keeps its meaning for assistive technology:
  // two tables, the lines' 13 column headers (buttons now), the summary's 13 row
  // headers; 13 summary rows, the header row and 8 lines; 13 + 8 * 13 cells; each
  // chart an image named as its caption.
  const TProcessResult ax = RunTool(QStringLiteral(VARNOLT_PYTHON),
                                    {QStringLiteral(VARNOLT_EXAMPLES_DIR "/../tests/tools/ax_roles.py"), Page()});
  ASSERT_EQ(ax.status, 0) << ax.err.left(2000).toStdString();
  const QList<QByteArray> roles = ax.out.split('\n');
  for (const char *line : {"table 2", "columnheader 13", "button 13", "rowheader 13", "row 22", "cell 117", "image 4",
                           "image verdicts.sol line 1, instance crowded: result; overtime 110.76, idle time 0, "
                           "planned 590.76, cancelled 0"})
    EXPECT_TRUE(roles.contains(line)) << line << "\n" << ax.out.toStdString();

  const TProcessResult shot =
      Chromium(Page(), {QStringLiteral("--window-size=1280,1600"), QStringLiteral("--hide-scrollbars"),
                        QStringLiteral("--screenshot=") + dir.filePath(u"shot.png"_qs)});
  ASSERT_EQ(shot.status, 0) << shot.err.left(2000).toStdString();
  const TProcessResult facts =
      RunTool(QStringLiteral(VARNOLT_PYTHON),
              {QStringLiteral(VARNOLT_EXAMPLES_DIR "/../tests/tools/png_facts.py"), dir.filePath(u"shot.png"_qs)});
  ASSERT_EQ(facts.status, 0) << facts.err.toStdString();
  const QList<QByteArray> wh = facts.out.trimmed().split(' ');
  ASSERT_EQ(wh.size(), 3);
  EXPECT_EQ(wh[0], "1280");
  EXPECT_EQ(wh[1], "1600");
  EXPECT_GT(wh[2].toLongLong(), 1280 * 1600 / 50) << "at least 2% of the pixels not background";
}

TEST_F(HtmlReport, HostileNamesAreText) {
  // A solution file whose name holds markup, quotes, a C1 control and U+00FF; instance
  // names with markup, NUL and bytes that are not UTF-8.
  const QByteArray name = "<script>alert(1)<script>\"q'\xc2\x80\xc3\xbf.sol";
  const QByteArray path = QFile::encodeName(dir.path()) + '/' + name;
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  static const char kLines[] = "three\t1 2\t3\n<img src=x onerror=alert(2)>\t1\nn\0ul&amp;\t1\n\xc3(\x80\t1\n";
  const QByteArray lines(kLines, sizeof kLines - 1);
  ASSERT_EQ(::write(fd, lines.constData(), size_t(lines.size())), lines.size());
  ::close(fd);
  const TCheckResult r = RunCheckProcess(
      {u"--instances"_qs, dir.path(), u"--report"_qs, Page(), u"--format"_qs, u"jsonl"_qs, QFile::decodeName(path)});
  EXPECT_EQ(r.status, 1) << r.out.toStdString();
  ExpectValid(Page());
  const TProcessResult dom = Chromium(Page(), {QStringLiteral("--dump-dom")});
  ASSERT_EQ(dom.status, 0);
  EXPECT_EQ(dom.out.count("<script"), 1) << "only the page's own script is an element";
  EXPECT_FALSE(dom.out.contains("<img"));
  EXPECT_TRUE(dom.out.contains("<td>&lt;script&gt;alert(1)&lt;script&gt;\"q'\xef\xbf\xbd\xc3\xbf<wbr>.sol</td>"))
      << "the file name as text, the control shown as U+FFFD";
  EXPECT_TRUE(dom.out.contains("<td>&lt;img src=x onerror=alert(2)&gt;</td><td>missing-instance</td>"));
  EXPECT_TRUE(dom.out.contains("<td>n\xef\xbf\xbdul&amp;amp;</td>")) << "NUL shows as U+FFFD";
  EXPECT_TRUE(dom.out.contains("<td>\xc3\x83(\xe2\x82\xac</td>")) << "a line's bytes read as Windows-1252, as text";
  EXPECT_EQ(dom.out.count("<tr class=\"message\">"), 3) << r.out.left(3000).toStdString();
}

TEST_F(HtmlReport, SameBytesWithSeveralJobs) {
  Solution(QStringLiteral("a.sol"), 300, 0);
  Solution(QStringLiteral("b.sol"), 5, 1);
  files.append(dir.filePath(QStringLiteral("gone.sol")));
  Solution(QStringLiteral("c.sol"), 0, 2);
  Solution(QStringLiteral("d.sol"), 120, 3);
  for (const char *charts : {"200", "3", "1", "0"}) {
    const QStringList args =
        QStringList{u"--instances"_qs,          dir.path(), u"--report"_qs, Page(), u"--report-charts"_qs,
                    QString::fromLatin1(charts)} +
        files;
    const TCheckResult one = RunCheckInProcess(QStringList{u"--jobs"_qs, u"1"_qs} + args);
    const QByteArray oneReport = ReadFile(Page());
    ASSERT_FALSE(oneReport.isEmpty());
    for (const char *jobs : {"2", "3"}) {
      QFile::remove(Page());
      const TCheckResult many = RunCheckInProcess(QStringList{u"--jobs"_qs, QString::fromLatin1(jobs)} + args);
      EXPECT_EQ(many.status, one.status);
      EXPECT_EQ(ReadFile(Page()), oneReport) << "--report-charts " << charts << " --jobs " << jobs;
    }
    // The chart limit holds: invalid lines up to it, and two per instance (one instance here).
    const qsizetype figures = oneReport.count("<figure");
    EXPECT_LE(figures, std::atoi(charts) + 2);
    if (std::atoi(charts) == 0)
      EXPECT_EQ(figures, 0);
    else
      EXPECT_GE(figures, 2);
  }
}

// The rows of the lines table in the DOM: its blocks, each a list of rows, each a list of cells.
using TBlocks = std::vector<std::vector<QStringList>>;
TBlocks LinesTableRows(const QByteArray &dom) {
  const QString html = QString::fromUtf8(dom);
  const qsizetype start = html.indexOf(u"<table id=\"lines-table\""_qs);
  const QString table = html.mid(start, html.indexOf(u"</table>"_qs, start) - start);
  const QRegularExpression rowRe(u"<tr(?: class=\"[a-z]+\")?>(.*?)</tr>"_qs);
  // A cell's exact value: its title where it has one (a rounded figure), else its text.
  const QRegularExpression cellRe(u"<td(?: title=\"([^\"]*)\")?>(.*?)</td>"_qs);
  TBlocks blocks;
  const QStringList parts = table.split(u"<tbody"_qs);
  for (qsizetype b = 1; b < parts.size(); ++b) {
    blocks.emplace_back();
    for (auto rows = rowRe.globalMatch(parts[b]); rows.hasNext();) {
      QStringList cells;
      for (auto c = cellRe.globalMatch(rows.next().captured(1)); c.hasNext();) {
        const auto cell = c.next();
        cells.append(cell.captured(1).isEmpty() ? cell.captured(2) : cell.captured(1));
      }
      blocks.back().push_back(cells);
    }
  }
  return blocks;
}

TEST_F(HtmlReport, OpensSortedByTheColumnItsAddressNames) {
  ASSERT_TRUE(QFile::exists(kChromium)) << "chromium is missing: make deps";
  // Lines that are all read (no error limit reached), a message among them, in two files.
  static const char *const kLines[] = {"three\t1 2\t3\n", "three\t1 2 3\t\n", "three\t1\t3\n",
                                       "three\t3\t2 1\n", "three\t3 2 1\t\n", "three\t2\t\n"};
  for (const auto &[name, lines] : {std::pair{u"a.sol"_qs, 300}, std::pair{u"d.sol"_qs, 126}}) {
    QByteArray bytes;
    for (int k = 0; k < lines; ++k)
      bytes += k == 99 ? "nowhere\t1\n" : kLines[(k * 7 + lines) % 6];
    files.append(Write(name, bytes));
  }
  const TCheckResult r = RunCheckInProcess(QStringList{u"--instances"_qs, dir.path(), u"--report"_qs, Page()} + files);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadFile(Page()).count("<tr class=\"message\">"), 2);
  const QByteArray html = ReadFile(Page());
  EXPECT_TRUE(html.contains("<tbody style=\"--rows:176\">")) << "426 lines: a block of 250, then one of 176";

  const TProcessResult plain = Chromium(Page(), {QStringLiteral("--dump-dom")});
  ASSERT_EQ(plain.status, 0) << plain.err.left(2000).toStdString();
  const TBlocks unsorted = LinesTableRows(plain.out);
  ASSERT_EQ(unsorted.size(), 2u);
  ASSERT_EQ(unsorted[0].size(), 250u);
  ASSERT_EQ(unsorted[1].size(), 176u);
  std::vector<QStringList> fileOrder = unsorted[0];
  fileOrder.insert(fileOrder.end(), unsorted[1].begin(), unsorted[1].end());
  ASSERT_EQ(fileOrder[0].size(), 13) << fileOrder[0].join(u'|').toStdString();

  // Line (a number, repeated across files), Instance (text), Idle time (a real, empty on messages).
  const struct {
    int column;
    bool number;
  } kColumns[] = {{1, true}, {2, false}, {5, true}};
  for (const auto &[column, number] : kColumns) {
    SCOPED_TRACE(column);
    QTemporaryDir profile;
    const TProcessResult dom = RunTool(
        kChromium, {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                    QStringLiteral("--no-first-run"), QStringLiteral("--user-data-dir=") + profile.path(),
                    QStringLiteral("--dump-dom"), QStringLiteral("file://%1#sort=%2").arg(Page()).arg(column)});
    ASSERT_EQ(dom.status, 0) << dom.err.left(2000).toStdString();
    EXPECT_EQ(dom.out.count("aria-sort=\"ascending\""), 1);
    const TBlocks blocks = LinesTableRows(dom.out);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].size(), 250u) << "the blocks keep their sizes";
    EXPECT_EQ(blocks[1].size(), 176u);
    std::vector<QStringList> sorted = blocks[0];
    sorted.insert(sorted.end(), blocks[1].begin(), blocks[1].end());
    // The order a stable sort gives: by the column's value, then by the file order.
    std::vector<QStringList> expected = fileOrder;
    auto key = [&](const QStringList &row) {
      const QString &s = row[column];
      return number ? (s.isEmpty() ? -INFINITY : s.toDouble()) : 0.0;
    };
    std::stable_sort(expected.begin(), expected.end(), [&](const QStringList &a, const QStringList &b) {
      return number ? key(a) < key(b) : a[column] < b[column];
    });
    ASSERT_EQ(sorted.size(), expected.size());
    EXPECT_NE(sorted, fileOrder) << "the file order is not already sorted";
    for (size_t k = 0; k < sorted.size(); ++k)
      ASSERT_EQ(sorted[k], expected[k]) << "row " << k << ": " << sorted[k].join(u'|').toStdString();
  }
}

TEST_F(HtmlReport, AFailureEndingTheRunIsInTheReport) {
  Solution(QStringLiteral("a.sol"), 40, 0);
  Write(QStringLiteral("b.sol"), "three\t1 2\t3\nthree\t1\n"); // the second line lacks a field
  files.append(dir.filePath(QStringLiteral("b.sol")));
  Solution(QStringLiteral("c.sol"), 30, 1);
  for (const char *jobs : {"1", "2"}) {
    QFile::remove(Page());
    const TCheckResult r = RunCheckInProcess(
        QStringList{u"--jobs"_qs, QString::fromLatin1(jobs), u"--instances"_qs, dir.path(), u"--report"_qs, Page()} +
        files);
    EXPECT_EQ(r.status, 3);
    const QByteArray html = ReadFile(Page());
    EXPECT_TRUE(html.contains("<p class=\"failure\" id=\"failure\">Failure: List index out of bounds ("))
        << "--jobs " << jobs;
    EXPECT_TRUE(html.contains("<td>b<wbr>.sol<td>1<td>"));
    EXPECT_FALSE(html.contains("<td>c.sol<td>")) << "nothing of a later file";
    EXPECT_TRUE(html.contains("<th scope=\"row\">Exit status</th><td class=\"n\">3</td>"));
  }
  ExpectValid(Page());
}

TEST_F(HtmlReport, TwentyThousandLinesStayUnderFifteenMegabytes) {
  // Ten ORs, 200 surgeries, every line planning about 90% of them, as the W1 workload.
  QByteArray instance = "big\n-\n-\n10\n-\n-\n-\n-\n-\nnr\tmu\tsigma\tshift\n";
  for (int s = 1; s <= 200; ++s)
    instance += QByteArray::number(s) + "\t3." + QByteArray::number(s % 10) + "\t0.2" + QByteArray::number(s % 7) +
                "\t1" + QByteArray::number(s % 9) + "\n";
  Write(QStringLiteral("big.txt"), instance);
  QByteArray solution;
  for (int k = 0; k < 20000; ++k) {
    QByteArray line = "big";
    for (int r = 0; r < 10; ++r) {
      line += '\t';
      for (int s = 1 + r; s <= 200; s += 10)
        if ((s * 31 + k) % 10 != 0)
          line += QByteArray::number(s) + ' ';
      line.chop(line.endsWith(' ') ? 1 : 0);
    }
    solution += line + '\n';
  }
  Write(QStringLiteral("w.sol"), solution);
  const TCheckResult r = RunCheckProcess(
      {u"--variant"_qs, u"A"_qs, u"--instances"_qs, dir.path(), u"--report"_qs, Page(), dir.filePath(u"w.sol"_qs)});
  EXPECT_EQ(r.status, 1);
  const QByteArray html = ReadFile(Page());
  EXPECT_EQ(html.count("<tr"), 20000 + 1 + 13);
  EXPECT_EQ(html.count("<tbody>"), 1 + 20000 / 250) << "the summary, then the lines in blocks of 250";
  const qsizetype figures = html.count("<figure");
  EXPECT_GE(figures, 200) << "every invalid line up to the limit";
  EXPECT_LE(figures, 202) << "and the instance's best and worst";
  EXPECT_LT(html.size(), 15 * 1000 * 1000);
}

} // namespace

namespace {

// With risk on, each judged line's P(any OR over) is the figure the other
// formats write for it: with --jobs too, and with the text log.
TEST_F(HtmlReport, AnyOROverIsTheFigureOfTheJsonLines) {
  const QString examples = ExamplesDir();
  const QStringList solutions{examples + u"/clean.sol"_qs, examples + u"/verdicts.sol"_qs};
  const TCheckResult json = RunCheckInProcess(QStringList{u"--risk"_qs, u"--format"_qs, u"jsonl"_qs} + solutions);
  for (const QStringList &options : {QStringList{}, QStringList{u"--jobs"_qs, u"2"_qs}}) {
    const TCheckResult r = RunCheckInProcess(QStringList{u"--risk"_qs, u"--report"_qs, Page()} + options + solutions);
    ASSERT_EQ(r.status, 1) << r.err.toStdString();
    const QByteArray html = ReadFile(Page());
    int judged = 0;
    for (const QByteArray &object : json.out.split('\n')) {
      const QByteArray p = JsonField(object, "p_any_overtime");
      if (p.isEmpty())
        continue;
      ++judged;
      EXPECT_TRUE(html.contains("<td title=\"" + p + "\">")) << p.toStdString();
    }
    EXPECT_EQ(judged, 4);
  }
}

// A line handed over without risk figures has an empty P(any OR over) cell.
TEST(HtmlReportRisk, AnyOROverComesFromTheRiskFiguresGiven) {
  TInstanceData instance;
  instance.ORCountReadable = true;
  instance.NumORs = 1;
  instance.Lines = {{TInstanceData::Kind::Surgery, 1, 550, 5.0, 0.5, 400, 0}};
  const std::vector<int32_t> planned{1};
  const std::vector<TOROutcome> ors{{planned, 550}};
  TLineOutcome o;
  o.Kind = OutcomeKind::Invalid;
  o.File = QStringLiteral("r.sol");
  o.Line = 1;
  o.Instance = u"inst";
  o.InstancePath = u"/x/inst.txt";
  o.InstanceData = &instance;
  o.ORs = ors;
  o.Overtime = 70;
  TLineRisk risk;
  risk.PAnyOvertime = 0.625;
  ::HtmlReport with(5, true), without(5, true);
  with.Outcome(o, &risk);
  without.Outcome(o);
  const TRunTotals totals{1, 1, 0, 1, 0, 0, false, false};
  EXPECT_TRUE(with.Render(totals, 1, 1).contains("<td title=\"0.625\">62.5%<td>surgeries cancelled<td>"));
  EXPECT_TRUE(without.Render(totals, 1, 1).contains("<td><td>surgeries cancelled<td>"));
}

} // namespace

namespace {

// The lines table's figures as people read them: times to two decimals and
// probabilities as percentages to three significant digits, never in
// e-notation, each with its exact value as the cell's title.
TEST(HtmlReportFigures, ShownRoundedWithTheExactValueInTheTitle) {
  TInstanceData instance;
  instance.ORCountReadable = true;
  instance.NumORs = 1;
  instance.Lines = {{TInstanceData::Kind::Surgery, 1, 550, 5.0, 0.5, 400, 0}};
  const std::vector<int32_t> planned{1};
  const std::vector<TOROutcome> ors{{planned, 550}};
  const struct {
    double time, p;
    const char *timeCell, *pCell;
  } kCases[] = {
      {441.37039242359, 0.9134159317217663, "<td title=\"441.37039242359\">441.37<td>",
       "<td title=\"0.9134159317217663\">91.3%<td>"},
      {0, 0, "<td>0.00<td>", "<td title=\"0\">0%<td>"},
      {2.5e20, 1, "<td>250000000000000000000.00<td>", "<td title=\"1\">100%<td>"},
      {2.5e20 + 32768, 0.5, "<td>250000000000000032768.00<td>", "<td title=\"0.5\">50%<td>"},
      {1e-7, 0.000123456, "<td title=\"1e-07\">0.00<td>", "<td title=\"0.000123456\">0.0123%<td>"},
      {0.005, 0.99999, "<td title=\"0.005\">0.01<td>", "<td title=\"0.99999\">100%<td>"},
      {1e300, 1e-9, "", "<td title=\"1e-09\">&lt;0.0001%<td>"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.pCell);
    TLineOutcome o;
    o.Kind = OutcomeKind::Result;
    o.File = QStringLiteral("r.sol");
    o.Line = 1;
    o.Instance = u"inst";
    o.InstancePath = u"/x/inst.txt";
    o.InstanceData = &instance;
    o.ORs = ors;
    o.IdleTime = c.time;
    TLineRisk risk;
    risk.PAnyOvertime = c.p;
    ::HtmlReport report(5, true);
    report.Outcome(o, &risk);
    const QByteArray page = report.Render({1, 1, 1, 0, 0, 0, false, false}, 1, 0);
    if (*c.timeCell) {
      EXPECT_TRUE(page.contains(c.timeCell))
          << page.mid(page.indexOf("<table id=\"lines-table\"") + 600, 600).toStdString();
    }
    EXPECT_TRUE(page.contains(c.pCell)) << page.mid(page.indexOf("<table id=\"lines-table\"") + 600, 600).toStdString();
    const qsizetype table = page.indexOf("<table id=\"lines-table\"");
    QString shown = QString::fromUtf8(page.mid(table, page.indexOf("</table>", table) - table));
    shown.remove(QRegularExpression(QStringLiteral(" title=\"[^\"]*\"")));
    EXPECT_FALSE(shown.contains(QRegularExpression(QStringLiteral("[0-9]e[-+]?[0-9]"))))
        << "no e-notation among the figures shown";
  }
}

// On a window 1280 pixels wide the whole page fits, every column of the
// lines table is in sight and no figure is cut, even with long names, large
// times and a chart of many ORs; the summary says what was checked: the
// variant, the instance folder, the options that shape the figures, when,
// and with which version. A missing instance's note names the paths tried.
TEST_F(HtmlReport, FitsA1280PixelWindowAndSaysWhatWasChecked) {
  ASSERT_TRUE(QFile::exists(kChromium)) << "chromium is missing: make deps";
  QByteArray wide = "wide\n-\n-\n24\n-\n-\n-\n-\n-\n-\n";
  QByteArray plan = "wide";
  for (int s = 1; s <= 24; ++s) {
    wide += QByteArray::number(s) + "\t" + (s == 1 ? "12.5" : "4.5") + "\t0.25\t20\n";
    plan += "\t" + QByteArray::number(s);
  }
  Write(QStringLiteral("wide.txt"), wide);
  const QString name = QStringLiteral("submission-of-a-student-with-a-long-name-2026-12-17.sol");
  Write(name, plan + "\n" + "three\t1 2\t3\nthree\t1 2 3\t\nnowhere\t1\n");
  const QString examples = ExamplesDir();
  const TCheckResult r =
      RunCheckProcess({u"--variant"_qs, u"a"_qs, u"--instances"_qs, dir.path(), u"--samples"_qs, u"1000"_qs,
                       u"--report"_qs, Page(), dir.filePath(name), examples + u"/verdicts.sol"_qs});
  ASSERT_EQ(r.status, 1) << r.err.toStdString();
  ExpectValid(Page());
  const TProcessResult fit = RunTool(QStringLiteral(VARNOLT_PYTHON),
                                     {QStringLiteral(VARNOLT_EXAMPLES_DIR "/../tests/tools/page_fit.py"), Page()});
  ASSERT_EQ(fit.status, 0) << fit.err.left(2000).toStdString();
  std::map<QByteArray, QByteArray> facts;
  QByteArrayList summary;
  for (const QByteArray &line : fit.out.split('\n')) {
    const qsizetype blank = line.indexOf(' ');
    if (line.startsWith("summary "))
      summary.append(line.mid(8));
    else if (blank > 0)
      facts[line.left(blank)] = line.mid(blank + 1);
  }
  const int scrollWidth = facts["scrollWidth"].toInt(), clientWidth = facts["clientWidth"].toInt();
  EXPECT_GT(clientWidth, 1200);
  EXPECT_LE(scrollWidth, 1280) << "no scrolling sideways";
  EXPECT_LE(scrollWidth, clientWidth) << "not even past the vertical scroll bar";
  EXPECT_GT(facts["tableRight"].toInt(), 900) << "the table is there";
  EXPECT_LE(facts["tableRight"].toInt(), clientWidth) << "every column in sight";
  EXPECT_EQ(facts["clipped"], "0") << "no figure cut short";
  const QByteArray folder = dir.path().toUtf8();
  for (const QByteArray &row :
       {QByteArray("Variant: A (no overtime allowed; surgeries may be cancelled)"), "Instance folder: " + folder,
        QByteArray("Risk options: --risk --risk-level 0.05 --samples 1000 --seed 1"),
        QByteArray("Checked: 2026-12-17 00:00:00 UTC")})
    EXPECT_TRUE(summary.contains(row)) << row.toStdString() << "\n" << fit.out.toStdString();
  EXPECT_TRUE(std::any_of(summary.begin(), summary.end(), [](const QByteArray &row) {
    return QRegularExpression(QStringLiteral("^Varnolt version: \\d+\\.\\d+\\.\\d+$"))
        .match(QString::fromUtf8(row))
        .hasMatch();
  })) << fit.out.toStdString();
  EXPECT_TRUE(ReadFile(Page()).replace("<wbr>", "").contains("<td>no instance file " + folder + "/nowhere.txt<td>"))
      << "the missing instance's note names the path tried";
}

} // namespace
