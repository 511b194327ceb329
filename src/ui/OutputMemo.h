#pragma once

#include <QPlainTextEdit>
#include <QString>

// The output pane. Its text is a sequence of lines, each ended by a line
// break except possibly the last. The program's lines are appended at the
// end without touching what the user typed or where the caret is; they are
// gathered and put into the document in one edit at the next round of
// events (or whenever the text is read), since the editor lays out every
// line inserted on its own.
class TOutputMemo : public QPlainTextEdit {
  Q_OBJECT
public:
  explicit TOutputMemo(QWidget *parent = nullptr);

  // Appends S as one line: after a final line break (or into an empty pane)
  // as S plus a line break, otherwise as a line break plus S.
  void AppendLine(const QString &S);
  // Puts the lines appended so far into the document.
  void Flush();
  // Lines, not counting the empty one after a final line break: "row\r\n"
  // holds one line, an empty pane none.
  int LineCount();
  // The text as shown, user edits included, each line break as CR LF.
  QString TextWithCrLf();
  // Removes every line, also those not yet flushed.
  void Clear();

  // Tab stops are this many cells of the pane's fixed-pitch font apart.
  static constexpr int kTabCells = 8;

protected:
  bool event(QEvent *event) override;
  void changeEvent(QEvent *event) override;
  bool viewportEvent(QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  void SetTabStops();
  // The key is the shortcut of one of the pane's own commands.
  bool IsOwnShortcut(const QKeyEvent *key) const;
  void FlushBeforeInput(const QEvent *event);

  QString pending_;
  // Appending never changes whether the text ends in a line break, so this
  // holds for the document plus pending_ while pending_ is not empty.
  bool pendingEndsWithBreak_ = true;
  bool flushQueued_ = false;
};

// True for the window's exit shortcut, which the pane must not take as cut.
bool IsExitShortcut(const QKeyEvent *event);
