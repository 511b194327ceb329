/*
 * Exercises the output pane TOutputMemo. The cases cover how AppendLine joins lines to text
 * already there, how LineCount counts, what TextWithCrLf saves, how keys behave, how appends treat
 * the caret and the scroll, and how notes set with NoteLastLines follow their lines through edits.
 * Appended lines can wait until Flush() or a later event-loop pass shows them, so several cases
 * run twice: flushing after each call, and flushing only at the end. LinesWithNotes turns the
 * document into "text:note" strings for the note cases to compare.
 */
#include "ui/OutputMemo.h"

#include <QAction>
#include <QScrollBar>
#include <QTextBlock>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Each line as "text:note", the note's number or nothing; the empty block after a final break left out.
QStringList LinesWithNotes(const TOutputMemo &memo) {
  // For "a\n" the document holds the blocks "a" and "", which gives just "a:". Only the very last
  // block is skipped, and only when it is empty, so "\n" gives ":".
  QStringList lines;
  const QTextDocument *doc = memo.document();
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    if (block == doc->lastBlock() && block.text().isEmpty())
      break;
    // A line with no note gives no value and is written with nothing after the colon.
    const std::optional<uint32_t> note = memo.NoteOf(block);
    lines << block.text() + u':' + (note ? QString::number(*note) : QString());
  }
  return lines;
}

} // namespace

using TPaneEdit = std::function<void(TOutputMemo &)>;
// Registering the std::function type lets each data row carry an edit to run on the pane.
Q_DECLARE_METATYPE(TPaneEdit)

// The output pane's line model: appending, counting and the text it saves.
class OutputMemoTest : public QObject {
  Q_OBJECT

private slots:
  void appendFollowsLineBreakRule_data();
  void appendFollowsLineBreakRule();
  void lineCount_data();
  void lineCount();
  void appendAfterUserTyping();
  void textWithCrLfKeepsEveryCharacter_data();
  void textWithCrLfKeepsEveryCharacter();
  void tabAndShiftEnterAreText();
  void ctrlXNeverCuts();
  void appendLeavesCaretAndFollowsOnlyAtEnd();
  void clearDropsLinesNotYetShown();
  void notesStayWithTheirLines_data();
  void notesStayWithTheirLines();
};

// Every row is added twice, its name suffixed with how lines are shown, so row names stay unique.
// The rows fix the rule: after typed text that lacks a final break, an appended line starts a new
// line and gets no break itself ("u" plus "a" gives "u\na"); otherwise it ends with one ("a\n").
// The line counts follow LineCount's rule that a final break opens no line.
void OutputMemoTest::appendFollowsLineBreakRule_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QStringList>("appended");
  QTest::addColumn<bool>("flushEach");
  QTest::addColumn<QString>("expected");
  QTest::addColumn<int>("lines");

  for (const bool flushEach : {false, true}) {
    const char *how = flushEach ? " (shown one by one)" : " (shown at once)";
    auto row = [&](const char *name) -> QTestData & {
      return QTest::newRow(qPrintable(QString::fromLatin1(name) + QLatin1String(how)));
    };
    row("empty pane, one line") << QString() << QStringList{u"a"_qs} << flushEach << u"a\n"_qs << 1;
    row("empty pane, two lines") << QString() << QStringList{u"a"_qs, u"b"_qs} << flushEach << u"a\nb\n"_qs << 2;
    row("after a final line break") << u"u\n"_qs << QStringList{u"a"_qs} << flushEach << u"u\na\n"_qs << 2;
    row("after text without a final break") << u"u"_qs << QStringList{u"a"_qs} << flushEach << u"u\na"_qs << 2;
    row("twice after text without a final break")
        << u"u"_qs << QStringList{u"a"_qs, u"b"_qs} << flushEach << u"u\na\nb"_qs << 3;
    row("empty line into an empty pane") << QString() << QStringList{QString()} << flushEach << u"\n"_qs << 1;
    row("empty line after text without a final break")
        << u"u"_qs << QStringList{QString()} << flushEach << u"u\n"_qs << 1;
    row("after an empty line typed") << u"\n"_qs << QStringList{u"a"_qs} << flushEach << u"\na\n"_qs << 2;
  }
}

void OutputMemoTest::appendFollowsLineBreakRule() {
  QFETCH(QString, typed);
  QFETCH(QStringList, appended);
  QFETCH(bool, flushEach);
  QFETCH(QString, expected);
  QFETCH(int, lines);

  TOutputMemo memo;
  // setPlainText stands in for text typed before any append.
  memo.setPlainText(typed);
  for (const QString &line : appended) {
    // When flushEach is false no Flush is called, so both checks also cover lines appended but not
    // flushed.
    memo.AppendLine(line);
    if (flushEach)
      memo.Flush();
  }
  QCOMPARE(memo.LineCount(), lines);
  QCOMPARE(memo.toPlainText(), expected);
}

// Each break ends a line and a final break opens none: "x\n" is 1 line, "\n\n" is 2, and the empty
// pane is 0.
void OutputMemoTest::lineCount_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("lines");
  QTest::newRow("empty pane") << QString() << 0;
  QTest::newRow("one line without break") << u"x"_qs << 1;
  QTest::newRow("one line and its break") << u"x\n"_qs << 1;
  QTest::newRow("two lines without final break") << u"x\ny"_qs << 2;
  QTest::newRow("one empty line") << u"\n"_qs << 1;
  QTest::newRow("two empty lines") << u"\n\n"_qs << 2;
  QTest::newRow("a line and an empty line") << u"x\n\n"_qs << 2;
}

void OutputMemoTest::lineCount() {
  QFETCH(QString, text);
  QFETCH(int, lines);
  TOutputMemo memo;
  memo.setPlainText(text);
  QCOMPARE(memo.LineCount(), lines);
}

void OutputMemoTest::appendAfterUserTyping() {
  // Lines not yet shown come before what the user types next.
  TOutputMemo memo;
  memo.show();
  QVERIFY(QTest::qWaitForWindowExposed(&memo));
  memo.AppendLine(u"a"_qs);
  // Ctrl+End puts the caret at the end before typing. "x" then comes after "a" on a line of its
  // own, and "b" follows with no final break because "x" had none.
  QTest::keyClick(&memo, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClicks(&memo, u"x"_qs);
  memo.AppendLine(u"b"_qs);
  QCOMPARE(memo.TextWithCrLf(), u"a\r\nx\r\nb"_qs);
  QCOMPARE(memo.LineCount(), 3);
}

// Only \n turns into CR LF; tabs and other characters stay as they are, and no break is added at
// the end.
void OutputMemoTest::textWithCrLfKeepsEveryCharacter_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("expected");
  QTest::newRow("line breaks become CR LF") << u"a\nb\n"_qs << u"a\r\nb\r\n"_qs;
  QTest::newRow("no break added at the end") << u"a\nb"_qs << u"a\r\nb"_qs;
  QTest::newRow("tabs kept") << u"a\tb"_qs << u"a\tb"_qs;
  QTest::newRow("non-breaking space kept") << u"a\u00A0b"_qs << u"a\u00A0b"_qs;
  QTest::newRow("empty pane") << QString() << QString();
}

void OutputMemoTest::textWithCrLfKeepsEveryCharacter() {
  QFETCH(QString, text);
  QFETCH(QString, expected);
  TOutputMemo memo;
  memo.setPlainText(text);
  QCOMPARE(memo.TextWithCrLf(), expected);
}

// Tab must be inserted as a character rather than move focus. Shift+Return must give an ordinary
// break, so the saved text has CR LF and LineCount gives 2.
void OutputMemoTest::tabAndShiftEnterAreText() {
  TOutputMemo memo;
  memo.show();
  QVERIFY(QTest::qWaitForWindowExposed(&memo));
  memo.setFocus();
  QTest::keyClick(&memo, Qt::Key_A);
  QTest::keyClick(&memo, Qt::Key_Tab);
  QTest::keyClick(&memo, Qt::Key_B);
  QTest::keyClick(&memo, Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClick(&memo, Qt::Key_C);
  QCOMPARE(memo.TextWithCrLf(), u"a\tb\r\nc"_qs);
  QCOMPARE(memo.LineCount(), 2);
}

// With all text selected, Ctrl+X must leave the text whole.
void OutputMemoTest::ctrlXNeverCuts() {
  TOutputMemo memo;
  memo.show();
  QVERIFY(QTest::qWaitForWindowExposed(&memo));
  memo.setPlainText(u"abc"_qs);
  memo.selectAll();
  QTest::keyClick(&memo, Qt::Key_X, Qt::ControlModifier);
  QCOMPARE(memo.toPlainText(), u"abc"_qs);
}

// The pane is small, so 200 lines overflow it. The caret is set to 1 to check that appends never
// move it.
void OutputMemoTest::appendLeavesCaretAndFollowsOnlyAtEnd() {
  TOutputMemo memo;
  memo.resize(300, 120);
  memo.show();
  QVERIFY(QTest::qWaitForWindowExposed(&memo));
  memo.setPlainText(u"abc"_qs);
  QTextCursor caret = memo.textCursor();
  caret.setPosition(1);
  memo.setTextCursor(caret);
  QScrollBar *bar = memo.verticalScrollBar();

  // Showing the end: the view follows the appended lines.
  for (int i = 0; i < 200; ++i)
    memo.AppendLine(QString::number(i));
  memo.Flush();
  QVERIFY(bar->maximum() > 0);
  // The short "abc" fit before, so the view was at the end and follows it to the new maximum.
  QCOMPARE(bar->value(), bar->maximum());
  QCOMPARE(memo.textCursor().position(), 1);

  // Scrolled up by the user: the view stays where it is.
  bar->setValue(0);
  for (int i = 0; i < 200; ++i)
    memo.AppendLine(QString::number(i));
  memo.Flush();
  QCOMPARE(bar->value(), 0);
  QCOMPARE(memo.textCursor().position(), 1);
  // 401 is the line "abc" plus 200 + 200 appended lines.
  QCOMPARE(memo.LineCount(), 401);
}

void OutputMemoTest::clearDropsLinesNotYetShown() {
  TOutputMemo memo;
  memo.AppendLine(u"a"_qs);
  memo.Clear();
  QCOMPARE(memo.LineCount(), 0);
  // The queued showing of the dropped lines must not bring them back.
  QCoreApplication::processEvents();
  QCOMPARE(memo.toPlainText(), QString());
  memo.AppendLine(u"b"_qs);
  // QTRY_COMPARE keeps processing events until the queued showing of "b" has happened, or fails on
  // timeout.
  QTRY_COMPARE(memo.toPlainText(), u"b\n"_qs);
}

// Lines are written as u, r, d1, d2, m, with r noted 1 and d1 and d2 noted 2, as in written. Each
// edit shows where notes go. Lines that move keep their notes, and lines inserted between them
// have none. A noted line that is edited loses its note, and two noted lines joined give one line
// with no note. Every row runs again with a Flush before each noting.
void OutputMemoTest::notesStayWithTheirLines_data() {
  using TEdit = TPaneEdit;
  QTest::addColumn<QString>("typed");
  QTest::addColumn<bool>("shownBeforeNoting");
  QTest::addColumn<TEdit>("edit");
  QTest::addColumn<QStringList>("expected");
  // A cursor at the start of that block, counting u as 0, r as 1 and d1 as 2.
  auto at = [](TOutputMemo &memo, int block) { return QTextCursor(memo.document()->findBlockByNumber(block)); };
  const TEdit nothing = [](TOutputMemo &) {};
  const QStringList written{u"u:"_qs, u"r:1"_qs, u"d1:2"_qs, u"d2:2"_qs, u"m:"_qs};
  for (const bool shown : {false, true}) {
    auto row = [&](const char *name) -> QTestData & {
      return QTest::newRow(qPrintable(QString::fromLatin1(name) + (shown ? u", shown before noting"_qs : QString())));
    };
    row("as written") << u"u\n"_qs << shown << nothing << written;
    row("after a typed line without a break") << u"u"_qs << shown << nothing << written;
    row("first line removed") << u"u\n"_qs << shown << TEdit([at](TOutputMemo &memo) {
      QTextCursor c = at(memo, 0);
      // Selects all of block 0 and its break, so removing it moves every line up by one.
      c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
      c.removeSelectedText();
    }) << written.mid(1);
    row("Enter at the start of a noted line")
        << u"u\n"_qs << shown << TEdit([at](TOutputMemo &memo) { at(memo, 1).insertBlock(); })
        << QStringList{u"u:"_qs, u":"_qs, u"r:1"_qs, u"d1:2"_qs, u"d2:2"_qs, u"m:"_qs};
    row("two lines pasted before a noted line")
        << u"u\n"_qs << shown << TEdit([at](TOutputMemo &memo) { at(memo, 2).insertText(u"x\ny\n"_qs); })
        << QStringList{u"u:"_qs, u"r:1"_qs, u"x:"_qs, u"y:"_qs, u"d1:2"_qs, u"d2:2"_qs, u"m:"_qs};
    row("a noted line edited") << u"u\n"_qs << shown << TEdit([at](TOutputMemo &memo) {
      QTextCursor c = at(memo, 1);
      c.movePosition(QTextCursor::EndOfBlock);
      c.insertText(u"!"_qs);
    }) << QStringList{u"u:"_qs, u"r!:"_qs, u"d1:2"_qs, u"d2:2"_qs, u"m:"_qs};
    row("two noted lines joined") << u"u\n"_qs << shown << TEdit([at](TOutputMemo &memo) {
      // deleteChar at the end of d1 removes its break and joins d2 onto it.
      QTextCursor c = at(memo, 2);
      c.movePosition(QTextCursor::EndOfBlock);
      c.deleteChar();
    }) << QStringList{u"u:"_qs, u"r:1"_qs, u"d1d2:"_qs, u"m:"_qs};
    // Clear must drop every note as well as the text.
    row("cleared, then a line appended") << u"u\n"_qs << shown << TEdit([](TOutputMemo &memo) {
      memo.Clear();
      memo.AppendLine(u"z"_qs);
      memo.Flush();
    }) << QStringList{u"z:"_qs};
  }
}

void OutputMemoTest::notesStayWithTheirLines() {
  using TEdit = TPaneEdit;
  QFETCH(QString, typed);
  QFETCH(bool, shownBeforeNoting);
  QFETCH(TEdit, edit);
  QFETCH(QStringList, expected);
  TOutputMemo memo;
  memo.setPlainText(typed);
  // With shownBeforeNoting the lines are flushed first, so notes are set on shown lines; otherwise
  // they are set while the lines still wait.
  auto note = [&](int count, int number) {
    if (shownBeforeNoting)
      memo.Flush();
    memo.NoteLastLines(count, uint32_t(number));
  };
  memo.AppendLine(u"r"_qs);
  note(1, 1);
  memo.AppendLine(u"d1"_qs);
  memo.AppendLine(u"d2"_qs);
  note(2, 2);
  memo.AppendLine(u"m"_qs);
  // The final Flush shows every line, so the edits' block numbers match u, r, d1, d2, m.
  memo.Flush();
  edit(memo);
  QCOMPARE(LinesWithNotes(memo), expected);
}

// QTEST_MAIN makes the application object and runs each private slot as a test; the moc include
// serves the Q_OBJECT class declared in this .cpp.
QTEST_MAIN(OutputMemoTest)
#include "OutputMemoTest.moc"
