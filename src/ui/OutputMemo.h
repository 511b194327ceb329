#pragma once

#include <QPlainTextEdit>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QTextBlock;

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

  // Attaches a number of the caller's (what the program remembers of a line
  // it wrote; the lines of one outcome share one) to the last `count` lines
  // appended. A line keeps its note whatever happens to the other lines, as
  // long as its text is what the program wrote (a line typed above it takes
  // nothing with it). A noted line costs eight bytes besides its text.
  // REQUIRES: count <= the lines appended since the last Clear().
  void NoteLastLines(int count, uint32_t note);
  // The note of the line in block, if it has one.
  std::optional<uint32_t> NoteOf(const QTextBlock &block) const;
  // Lines noted since the last Clear(), also those edited or removed since.
  size_t NotedLines() const { return noted_.size(); }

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

  void ApplyNotes(int firstBlock);
  // After an edit: a noted line whose text moved to the next block (Enter at
  // its start, lines pasted before it) takes its note along.
  void FollowNotes(int position, int charsAdded);

  QString pending_;
  int pendingLines_ = 0;
  // A block's user state is its index into noted_ (-1: none): the block
  // holds no object of its own for it.
  struct TNotedLine {
    uint32_t Note;
    uint32_t TextHash; // of the text the program wrote
  };
  std::vector<TNotedLine> noted_;
  const TNotedLine *NotedLine(const QTextBlock &block) const;
  void SetNote(QTextBlock &block, uint32_t note);
  struct TPendingNote {
    int First, Count; // lines of pending_
    uint32_t Note;
  };
  std::vector<TPendingNote> pendingNotes_;
  // Appending never changes whether the text ends in a line break, so this
  // holds for the document plus pending_ while pending_ is not empty.
  bool pendingEndsWithBreak_ = true;
  bool flushQueued_ = false;
  bool appending_ = false;
};

// True for the window's exit shortcut, which the pane must not take as cut.
bool IsExitShortcut(const QKeyEvent *event);
