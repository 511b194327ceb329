#pragma once

#include <QListWidget>
#include <QString>

// The file list of one folder: its files by bare name, hidden ones left out,
// sorted without regard to case. It reads the folder only when the folder
// changes, so files created later show up after the next change. An entry
// shows a byte of its name that is not UTF-8 as U+FFFD; Name() keeps it.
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

private:
  QString directory_;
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
