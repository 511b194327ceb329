#pragma once

#include <QString>

#include <optional>
#include <vector>

class QWidget;

// Every modal dialog of the window goes through here, so a test can answer
// it in advance instead of a user (as KeePassXC's MessageBox::setNextAnswer).
namespace Dialogs {

enum class TKind { Question, Error, SaveFile };

// What a dialog showed or would have shown.
struct TAsked {
  TKind Kind;
  QString Title;
  QString Text;      // question and error boxes
  QString Directory; // save dialog: initial folder
  QString FileName;  // save dialog: initial file name
};

// The confirmation box: "&Yes" (the default) and "&No"; true for Yes only.
bool Confirm(QWidget *parent, const QString &title, const QString &text);
// The error box: error icon, one OK button.
void ShowError(QWidget *parent, const QString &title, const QString &text);
// The save dialog: no filter, no default extension, no overwrite question.
// The chosen path, or nullopt when the user cancels.
std::optional<QString> SaveFileName(QWidget *parent, const QString &directory, const QString &fileName,
                                    const QString &title);

// Test hooks. A queued answer is used by the next dialog of its kind, which
// is then not shown.
void SetNextAnswer(bool yes);
void SetNextFileName(std::optional<QString> path);
// When set, a dialog without a queued answer is not shown either: a question
// gets No, a save dialog is cancelled, an error box is only recorded.
void SetHeadless(bool headless);
// Every dialog since the last ClearAsked(), shown or answered in advance.
const std::vector<TAsked> &Asked();
void ClearAsked();

} // namespace Dialogs
