#include "ui/OutputMemo.h"

#include <QAction>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

bool EndsWithLineBreak(const QTextDocument &doc) {
  // The document always holds at least one block; an empty last block is the
  // line after a final line break, or the whole of an empty pane.
  return doc.lastBlock().length() == 1;
}

uint32_t TextHash(const QTextBlock &block) { return uint32_t(qHash(block.text())); }

bool IsUserInput(QEvent::Type type) {
  switch (type) {
  case QEvent::KeyPress:
  case QEvent::ShortcutOverride:
  case QEvent::InputMethod:
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonDblClick:
  case QEvent::ContextMenu:
  case QEvent::Drop:
    return true;
  default:
    return false;
  }
}

} // namespace

bool IsExitShortcut(const QKeyEvent *event) {
  return event->key() == Qt::Key_X && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

TOutputMemo::TOutputMemo(QWidget *parent) : QPlainTextEdit(parent) {
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setTabChangesFocus(false);
  SetTabStops();
  connect(document(), &QTextDocument::contentsChange, this,
          [this](int position, int, int charsAdded) { FollowNotes(position, charsAdded); });
}

void TOutputMemo::SetTabStops() {
  // Every 8 character cells, as a terminal sets them: a tab after a field
  // always moves on by at least one cell, so fields never run together.
  setTabStopDistance(kTabCells * QFontMetricsF(font()).horizontalAdvance(u' '));
}

void TOutputMemo::changeEvent(QEvent *event) {
  QPlainTextEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange)
    SetTabStops();
}

void TOutputMemo::AppendLine(const QString &S) {
  if (pending_.isEmpty())
    pendingEndsWithBreak_ = EndsWithLineBreak(*document());
  // '\n' becomes a block boundary when inserted.
  if (pendingEndsWithBreak_) {
    pending_ += S;
    pending_ += u'\n';
  } else {
    pending_ += u'\n';
    pending_ += S;
  }
  ++pendingLines_;
  if (!flushQueued_) {
    flushQueued_ = true;
    QMetaObject::invokeMethod(this, &TOutputMemo::Flush, Qt::QueuedConnection);
  }
}

void TOutputMemo::Flush() {
  flushQueued_ = false;
  if (pending_.isEmpty())
    return;
  // A view that shows the end keeps following it.
  QScrollBar *bar = verticalScrollBar();
  const bool following = bar->value() == bar->maximum();
  // An appended line is no undo step (a long log would be kept twice); the
  // user's own edits can be undone until the program appends again.
  QTextDocument *doc = document();
  // The first line goes into the empty last block, or after a final line without a break.
  const int firstBlock = doc->blockCount() - (pendingEndsWithBreak_ ? 1 : 0);
  doc->setUndoRedoEnabled(false);
  QTextCursor end(doc);
  end.movePosition(QTextCursor::End);
  appending_ = true;
  end.insertText(pending_);
  appending_ = false;
  doc->setUndoRedoEnabled(true);
  ApplyNotes(firstBlock);
  pending_.clear();
  pendingLines_ = 0;
  pendingNotes_.clear();
  if (following)
    bar->setValue(bar->maximum());
}

int TOutputMemo::LineCount() {
  Flush();
  const QTextDocument *doc = document();
  return doc->blockCount() - (EndsWithLineBreak(*doc) ? 1 : 0);
}

QString TOutputMemo::TextWithCrLf() {
  Flush();
  // The raw text keeps every character as typed (toPlainText() would turn
  // non-breaking spaces into blanks); blocks are separated by U+2029.
  QString text = document()->toRawText();
  text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
  return text;
}

void TOutputMemo::Clear() {
  pending_ = QString();
  pendingLines_ = 0;
  std::vector<TPendingNote>().swap(pendingNotes_);
  clear();
  std::vector<TNotedLine>().swap(noted_);
#ifdef __GLIBC__
  // The lines' memory goes back to the system, not only to the allocator's
  // free lists: a pane of a million rows held some hundreds of megabytes.
  malloc_trim(0);
#endif
}

const TOutputMemo::TNotedLine *TOutputMemo::NotedLine(const QTextBlock &block) const {
  const int at = block.userState();
  return at >= 0 && size_t(at) < noted_.size() ? &noted_[size_t(at)] : nullptr;
}

void TOutputMemo::SetNote(QTextBlock &block, uint32_t note) {
  if (noted_.size() >= size_t(INT32_MAX))
    return; // beyond what a block's state can number: the line goes without
  block.setUserState(int(noted_.size()));
  noted_.push_back({note, TextHash(block)});
}

void TOutputMemo::NoteLastLines(int count, uint32_t note) {
  const int pending = std::min(count, pendingLines_);
  if (pending > 0)
    pendingNotes_.push_back({pendingLines_ - pending, pending, note});
  // Lines already flushed are the document's last ones, before the pending lines.
  int flushed = count - pending;
  if (flushed <= 0)
    return;
  const QTextDocument *doc = document();
  const bool endsWithBreak = pending_.isEmpty() ? EndsWithLineBreak(*doc) : pendingEndsWithBreak_;
  QTextBlock block = doc->lastBlock();
  if (endsWithBreak)
    block = block.previous();
  for (; flushed > 0 && block.isValid(); --flushed, block = block.previous())
    SetNote(block, note);
}

void TOutputMemo::ApplyNotes(int firstBlock) {
  QTextBlock block = document()->findBlockByNumber(firstBlock);
  // That block may have held a noted line the user emptied: it starts afresh.
  if (block.isValid())
    block.setUserState(-1);
  int line = 0;
  for (const TPendingNote &noted : pendingNotes_) {
    for (; line < noted.First && block.isValid(); ++line)
      block = block.next();
    for (int k = 0; k < noted.Count && block.isValid(); ++k, ++line, block = block.next())
      SetNote(block, noted.Note);
  }
}

std::optional<uint32_t> TOutputMemo::NoteOf(const QTextBlock &block) const {
  const TNotedLine *noted = NotedLine(block);
  if (!noted || noted->TextHash != TextHash(block))
    return std::nullopt;
  return noted->Note;
}

void TOutputMemo::FollowNotes(int position, int charsAdded) {
  if (appending_ || charsAdded <= 0)
    return;
  const QTextDocument *doc = document();
  QTextBlock first = doc->findBlock(position);
  QTextBlock last = doc->findBlock(position + charsAdded);
  const TNotedLine *noted = NotedLine(first);
  if (!noted || !last.isValid() || last == first || NoteOf(last) || noted->TextHash == TextHash(first) ||
      noted->TextHash != TextHash(last))
    return;
  last.setUserState(first.userState());
  first.setUserState(-1);
}

bool TOutputMemo::IsOwnShortcut(const QKeyEvent *key) const {
  const QKeySequence pressed(key->keyCombination());
  for (const QAction *action : actions())
    if (action->isEnabled() && action->shortcut().matches(pressed) == QKeySequence::ExactMatch)
      return true;
  return false;
}

void TOutputMemo::FlushBeforeInput(const QEvent *event) {
  // What the user does applies to the text with every line appended so far.
  if (!pending_.isEmpty() && IsUserInput(event->type()))
    Flush();
}

bool TOutputMemo::event(QEvent *event) {
  FlushBeforeInput(event);
  // The editor claims Ctrl+X (cut) and Ctrl+A (select all) before shortcuts
  // are looked at; leaving them unclaimed lets the window's exit action and
  // the pane's own menu commands have them.
  if (event->type() == QEvent::ShortcutOverride) {
    auto *key = static_cast<QKeyEvent *>(event);
    if (IsExitShortcut(key) || IsOwnShortcut(key)) {
      event->ignore();
      return true;
    }
  }
  return QPlainTextEdit::event(event);
}

bool TOutputMemo::viewportEvent(QEvent *event) {
  FlushBeforeInput(event);
  return QPlainTextEdit::viewportEvent(event);
}

void TOutputMemo::keyPressEvent(QKeyEvent *event) {
  if (IsExitShortcut(event)) {
    // Never cut, also when no exit action is there to take the key.
    event->ignore();
    return;
  }
  // A key with Alt, Ctrl or Meta types nothing: a letter with Alt is an
  // accelerator of some control (or of none, during a run when the button
  // reads "STOP"), never text. Its other meaning (paste, a move) stays.
  constexpr Qt::KeyboardModifiers kCommandModifiers = Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier;
  if ((event->modifiers() & kCommandModifiers) && !event->text().isEmpty()) {
    QKeyEvent withoutText(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                          event->nativeVirtualKey(), event->nativeModifiers(), QString(), event->isAutoRepeat(),
                          quint16(event->count()), event->device());
    QPlainTextEdit::keyPressEvent(&withoutText);
    event->setAccepted(withoutText.isAccepted());
    return;
  }
  // Shift+Enter starts a new line like Enter, not a soft break inside one.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && (event->modifiers() & Qt::ShiftModifier)) {
    textCursor().insertBlock();
    ensureCursorVisible();
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}
