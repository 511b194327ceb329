/*
 * Provides two list widgets for browsing folders: a directory list of the path from the root down
 * to the current folder plus its sub-folders, and a file list of one folder's files. Both add
 * entries through NameItem, which keeps the exact name under kNameRole and shows a readable text,
 * and both sort with SortNamesIgnoringCase. The directory list cleans each path it is given,
 * rebuilds itself and emits DirectoryChanged only on a real change; LinkFileList routes that
 * signal to the file list's SetDirectory. The file list watches its folder and re-reads it after a
 * short single-shot timer, unless a hold defers the read until the hold is released.
 */
#include "ui/ListBoxes.h"

#include "io/TextFiles.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>

#include <QScrollBar>
#include <QSet>

#include <algorithm>
#include <utility>

namespace {

// Item data roles: the full folder path of a directory entry, its depth for indenting, and the
// exact name as read from disk.
constexpr int kPathRole = Qt::UserRole;
constexpr int kLevelRole = Qt::UserRole + 1;
constexpr int kNameRole = Qt::UserRole + 2;
// Pixels of indent per level of depth, so a level-3 entry is shifted 24 pixels to the right.
constexpr int kIndent = 8;

// Indents every entry by its depth, as a folder tree shows it.
class TIndentDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    QStyleOptionViewItem shifted(option);
    shifted.rect.setLeft(option.rect.left() + Indent(index));
    // The row's background is painted across the full width first.
    if (option.state & QStyle::State_Selected) {
      const QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
      painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    }
    QStyledItemDelegate::paint(painter, shifted, index);
  }

  // The hint grows by the indent so that a deep entry's text is not clipped at the right edge.
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.rwidth() += Indent(index);
    return size;
  }

private:
  // An item without kLevelRole data reads as level 0 and is not indented.
  static int Indent(const QModelIndex &index) { return kIndent * index.data(kLevelRole).toInt(); }
};

QStringList SortedEntries(const QString &dir, TEntryKind kind) {
  // Names as their bytes are: one that is not UTF-8 still names its file.
  QStringList names = FolderEntries(dir, kind);
  SortNamesIgnoringCase(names);
  return names;
}

// The text shown for a name; the entry keeps the name itself.
QListWidgetItem *NameItem(const QString &name, QListWidget *list) {
  auto *item = new QListWidgetItem(WithReplacementCharacters(name), list);
  item->setData(kNameRole, name);
  return item;
}

// Absolute, "." and ".." resolved by name ("/.." is the root), no doubled or
// trailing separator.
QString CleanDirectory(const QString &dir) {
  QStringList parts;
  // Example: "/a/./b/../c/" yields the parts a, b (then popped by ".."), c and returns "/a/c"; an
  // empty list yields "/".
  for (const QString &part : QFileInfo(dir).absoluteFilePath().split(u'/', Qt::SkipEmptyParts)) {
    if (part == QLatin1String("."))
      continue;
    if (part == QLatin1String("..")) {
      if (!parts.isEmpty())
        parts.removeLast();
      continue;
    }
    parts << part;
  }
  return u'/' + parts.join(u'/');
}

} // namespace

void SortNamesIgnoringCase(QStringList &names) {
  std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
    // Ties in the case-insensitive order are broken by the case-sensitive one, which makes the
    // order total: "B", "a", "A" sort to "A", "a", "B".
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
  });
}

TFileListBox::TFileListBox(QWidget *parent)
    : QListWidget(parent), watcher_(new QFileSystemWatcher(this)), settle_(new QTimer(this)) {
  setUniformItemSizes(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Each directoryChanged restarts the 50 ms timer, so a burst of changes that come closer
  // together than that leads to one FolderChanged after the burst ends.
  settle_->setSingleShot(true);
  settle_->setInterval(50);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, settle_, qOverload<>(&QTimer::start));
  connect(settle_, &QTimer::timeout, this, &TFileListBox::FolderChanged);
}

void TFileListBox::SetDirectory(const QString &dir) {
  // An unchanged folder is not read again here; Refresh does that.
  if (dir == directory_)
    return;
  // Only one folder is watched at a time, so the previous one is dropped first.
  if (!watcher_->directories().isEmpty())
    watcher_->removePaths(watcher_->directories());
  directory_ = dir;
  // A folder that cannot be watched is read again on F5 only.
  watcher_->addPath(dir);
  // A change seen in the previous folder during a hold no longer matters once the list is filled
  // from the new one.
  missed_ = false;
  clear();
  for (const QString &name : SortedEntries(dir, TEntryKind::Files))
    NameItem(name, this);
}

void TFileListBox::FolderChanged() {
  if (held_) {
    missed_ = true;
    return;
  }
  Refresh();
  // A folder removed and made again is a new one to watch.
  if (!watcher_->directories().contains(directory_))
    watcher_->addPath(directory_);
}

void TFileListBox::HoldRefresh(bool hold) {
  held_ = hold;
  // std::exchange clears missed_, so a deferred change is read once, and only when the hold is
  // actually released.
  if (!hold && std::exchange(missed_, false))
    FolderChanged();
}

void TFileListBox::Refresh() {
  if (held_) {
    missed_ = true;
    return;
  }
  const QStringList names = SortedEntries(directory_, TEntryKind::Files);
  QStringList shown;
  for (int k = 0; k < count(); ++k)
    shown << Name(k);
  // Equal lists leave every entry in place, so selection, current entry and scroll position stay
  // exactly as they were.
  if (names == shown)
    return;
  // Selection and current entry are remembered by exact name, because positions shift when names
  // are added or removed.
  QSet<QString> selected;
  for (int k = 0; k < count(); ++k)
    if (item(k)->isSelected())
      selected.insert(Name(k));
  const QString current = currentItem() ? currentItem()->data(kNameRole).toString() : QString();
  const int scrolled = verticalScrollBar() ? verticalScrollBar()->value() : 0;
  clear();
  for (const QString &name : names) {
    QListWidgetItem *entry = NameItem(name, this);
    if (name == current)
      setCurrentItem(entry, QItemSelectionModel::NoUpdate);
    if (selected.contains(name))
      entry->setSelected(true);
  }
  // The scroll offset is restored as a raw value, not to a particular entry.
  verticalScrollBar()->setValue(scrolled);
}

QString TFileListBox::Name(int k) const { return item(k)->data(kNameRole).toString(); }

TDirectoryListBox::TDirectoryListBox(QWidget *parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setItemDelegate(new TIndentDelegate(this));
  connect(this, &QListWidget::itemDoubleClicked, this, &TDirectoryListBox::Enter);
}

void TDirectoryListBox::SetDirectory(const QString &dir) {
  const QString clean = CleanDirectory(dir);
  // The cleaned path is compared, so "/usr/" and "/usr" count as the same folder; the list is
  // rebuilt either way, re-reading the sub-folders, but DirectoryChanged is emitted only on a
  // change.
  const bool changed = clean != directory_;
  directory_ = clean;
  Rebuild();
  if (changed)
    emit DirectoryChanged(directory_);
}

void TDirectoryListBox::LinkFileList(TFileListBox *fileList) {
  connect(this, &TDirectoryListBox::DirectoryChanged, fileList, &TFileListBox::SetDirectory);
  // The file list is set at once, since DirectoryChanged only reports later changes.
  fileList->SetDirectory(directory_);
}

void TDirectoryListBox::keyPressEvent(QKeyEvent *event) {
  // Only a plain Enter enters a folder; with any modifier the key goes to the default handling.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    Enter(currentItem());
    event->accept();
    return;
  }
  QListWidget::keyPressEvent(event);
}

void TDirectoryListBox::Enter(QListWidgetItem *item) {
  // A null item, such as Enter with no current entry, does nothing.
  if (item)
    SetDirectory(item->data(kPathRole).toString());
}

void TDirectoryListBox::Rebuild() {
  clear();
  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  auto add = [&](const QString &name, const QString &path, int level, const QIcon &icon) {
    QListWidgetItem *item = NameItem(name, this);
    item->setIcon(icon);
    item->setData(kPathRole, path);
    item->setData(kLevelRole, level);
    return item;
  };

  // For "/usr/lib": "/" at level 0, "usr" (path "/usr") at 1, "lib" at 2, then its sub-folders at
  // 3 with paths "/usr/lib/NAME"; for the root, path stays empty, so sub-folders get "/NAME" at
  // level 1.
  QListWidgetItem *current = add(QStringLiteral("/"), QStringLiteral("/"), 0, open);
  QString path;
  int level = 0;
  const QStringList parts = directory_.split(u'/', Qt::SkipEmptyParts);
  for (const QString &part : parts) {
    path += u'/' + part;
    current = add(part, path, ++level, open);
  }
  for (const QString &name : SortedEntries(directory_, TEntryKind::Folders))
    add(name, path + u'/' + name, level + 1, closed);

  // The current folder is the last ancestor entry, never a sub-folder; it is selected and scrolled
  // into view.
  setCurrentItem(current);
  current->setSelected(true);
  scrollToItem(current);
}
