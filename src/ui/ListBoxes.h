#pragma once

#include <QListWidget>
#include <QString>

class QFileSystemWatcher;
class QTimer;

// The file list of one folder: its files by bare name, hidden ones left out,
// sorted without regard to case. It follows its folder: files created,
// removed or renamed there show up or go, the entries that remain keeping
// their selection. An entry shows a byte of its name that is not UTF-8 as
// U+FFFD; Name() keeps it.
class TFileListBox : public QListWidget {
  Q_OBJECT
public:
  explicit TFileListBox(QWidget *parent = nullptr);

  QString Directory() const { return directory_; }
  // REQUIRES: dir is absolute and clean.
  void SetDirectory(const QString &dir);
  // The file name of entry k, exactly (the text shown may differ).
  // REQUIRES: 0 <= k < count()
  QString Name(int k) const;
  // Reads the folder again, keeping the selection and the current entry of
  // the names that remain; nothing changes when the names are the same.
  void Refresh();
  // While held, the entries stay as they are (a check run goes through them
  // by position); a change seen meanwhile is read when the hold ends.
  void HoldRefresh(bool hold);

private:
  void FolderChanged();
  QString directory_;
  QFileSystemWatcher *watcher_ = nullptr;
  QTimer *settle_ = nullptr; // one read for a burst of changes
  bool held_ = false, missed_ = false;
};

// A directory list: the root "/", the folders leading down to the current
// folder, the current folder (selected) and its sub-folders, hidden ones left
// out, sorted without regard to case. A double-click or Enter on an entry
// makes it the current folder; a single click only selects it.
class TDirectoryListBox : public QListWidget {
  Q_OBJECT
public:
  explicit TDirectoryListBox(QWidget *parent = nullptr);

  // Absolute and clean, no trailing "/" except for the root "/".
  QString Directory() const { return directory_; }
  void SetDirectory(const QString &dir);
  // From now on the file list lists this list's current folder.
  void LinkFileList(TFileListBox *fileList);

signals:
  void DirectoryChanged(const QString &dir);

protected:
  void keyPressEvent(QKeyEvent *event) override;

private:
  void Enter(QListWidgetItem *item);
  void Rebuild();
  QString directory_;
};

// Folder and file names sorted alphabetically without regard to case; names
// that differ only in case keep a fixed order.
void SortNamesIgnoringCase(QStringList &names);
