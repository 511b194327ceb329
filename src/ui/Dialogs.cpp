#include "ui/Dialogs.h"

#include <QFileDialog>
#include <QFileIconProvider>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>

#include <deque>

namespace Dialogs {

namespace {

// Icons and type names from a file's kind and name alone. Qt's own provider
// reads the first bytes of every file the dialog lists to tell its type, and
// a file that never answers (/proc/kmsg, a trace pipe) would hold the window
// for good.
class TNameOnlyIconProvider final : public QFileIconProvider {
public:
  using QFileIconProvider::icon;
  QIcon icon(const QFileInfo &info) const override {
    if (info.isRoot())
      return icon(Drive);
    return icon(info.isDir() ? Folder : File);
  }
  QString type(const QFileInfo &info) const override {
    if (info.isRoot())
      return QStringLiteral("Drive");
    if (info.isDir())
      return QStringLiteral("Folder");
    const QMimeType byName = mimeTypes_.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    return byName.isDefault() || byName.comment().isEmpty() ? QStringLiteral("File") : byName.comment();
  }

private:
  QMimeDatabase mimeTypes_;
};

std::deque<bool> NextAnswers;
struct TNextFile {
  bool Chosen;
  QString Path;
};
std::deque<TNextFile> NextFileNames;
bool Headless = false;
std::vector<TAsked> AskedSoFar;

} // namespace

bool Confirm(QWidget *parent, const QString &title, const QString &text) {
  AskedSoFar.push_back({TKind::Question, title, text, {}, {}});
  if (!NextAnswers.empty()) {
    const bool yes = NextAnswers.front();
    NextAnswers.pop_front();
    return yes;
  }
  if (Headless)
    return false;
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
  box.setObjectName(QStringLiteral("ConfirmBox"));
  QPushButton *yes = box.addButton(QMessageBox::Yes);
  yes->setText(QStringLiteral("&Yes"));
  QPushButton *no = box.addButton(QMessageBox::No);
  no->setText(QStringLiteral("&No"));
  box.setDefaultButton(yes);
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes;
}

void ShowError(QWidget *parent, const QString &title, const QString &text) {
  AskedSoFar.push_back({TKind::Error, title, text, {}, {}});
  if (Headless)
    return;
  QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
  box.setObjectName(QStringLiteral("ErrorBox"));
  box.exec();
}

std::optional<QString> SaveFileName(QWidget *parent, const QString &directory, const QString &fileName,
                                    const QString &title) {
  AskedSoFar.push_back({TKind::SaveFile, title, {}, directory, fileName});
  if (!NextFileNames.empty()) {
    const TNextFile next = NextFileNames.front();
    NextFileNames.pop_front();
    if (!next.Chosen)
      return std::nullopt;
    return next.Path;
  }
  if (Headless)
    return std::nullopt;
  // Built afresh each time: the folder and name are offered anew, whatever
  // the user chose before.
  TNameOnlyIconProvider icons; // outlives the dialog
  QFileDialog dialog(parent, title, directory);
  dialog.setObjectName(QStringLiteral("SaveDialog1"));
  // Qt's own dialog, so that what it lists is never read (see above).
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setIconProvider(&icons);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.selectFile(fileName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

void SetNextAnswer(bool yes) { NextAnswers.push_back(yes); }
void SetNextFileName(std::optional<QString> path) {
  NextFileNames.push_back({path.has_value(), path.value_or(QString())});
}
void SetHeadless(bool headless) { Headless = headless; }
const std::vector<TAsked> &Asked() { return AskedSoFar; }
void ClearAsked() {
  AskedSoFar.clear();
  NextAnswers.clear();
  NextFileNames.clear();
}

} // namespace Dialogs
