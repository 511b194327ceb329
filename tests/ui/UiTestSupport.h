#pragma once

#include "support/RemoveContents.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class TForm1;

// A fresh folder holding a copy of the bundled examples (VARNOLT_EXAMPLES).
class TExampleDir {
public:
  TExampleDir();
  ~TExampleDir();
  QString Path() const { return dir_.path(); }
  QString File(const QString &name) const { return dir_.filePath(name); }
  // Writes name (sub-folders are created) with exactly these bytes.
  void Write(const QString &name, const QByteArray &bytes) const;

private:
  QTemporaryDir dir_;
};

// A fresh copy of the examples and a fresh window, shown and active, with
// the dialogs headless and none asked yet; false when the window never
// became active.
bool OpenFreshWindow(std::unique_ptr<TExampleDir> &examples, std::unique_ptr<TForm1> &form);

// Paths as bytes, used as they are: names need not be UTF-8.
void WriteFileAt(const QByteArray &path, const QByteArray &bytes);
void MakeFolderAt(const QByteArray &path);

QByteArray ReadBytes(const QString &path);
void WriteBytes(const QString &path, const QByteArray &bytes);

struct TCheckOutput {
  int ExitCode = -1;
  QByteArray Out;
  QByteArray Err;
};
// Runs the command-line checker (from VARNOLT_BIN) with these arguments.
TCheckOutput RunVarnoltCheck(const QStringList &args);

// n copies of line, each ended by LF.
QByteArray RepeatedLines(const QByteArray &line, int n);

// The control of the window (or any object tree) named name; a test cannot go on without it.
template <class T> T *FindControl(const QObject *root, const QString &name) {
  T *widget = root->findChild<T *>(name);
  if (!widget)
    qFatal("no control %s", qPrintable(name));
  return widget;
}
