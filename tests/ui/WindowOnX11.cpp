// Opens the real window on whatever display QT_QPA_PLATFORM names (an X
// server under xvfb-run), checks the bundled examples, optionally saves a
// picture of the window, and closes it with the exit shortcut.
//
//   ui_window_on_x11 --examples DIR [--screenshot FILE]

#include "ui/Dialogs.h"
#include "ui/ListBoxes.h"
#include "ui/OutputMemo.h"
#include "ui/VarnoltForm.h"
#include "utils/UtilsU.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>

#include <cstdio>

namespace {

int Fail(const char *why) {
  std::fprintf(stderr, "ui_window_on_x11: %s\n", why);
  return 1;
}

} // namespace

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  InitFormatSettings();
  LoadWindowFonts();
  // A question the program asks is answered No, never left waiting.
  Dialogs::SetHeadless(true);

  const QStringList args = QCoreApplication::arguments();
  auto option = [&args](const QString &name) {
    const qsizetype at = args.indexOf(name);
    return at > 0 && at + 1 < args.size() ? args[at + 1] : QString();
  };
  const QString screenshot = option(QStringLiteral("--screenshot"));
  // The folder the picture shows; the program's own folder holds test programs.
  const QString examples = option(QStringLiteral("--examples"));
  if (examples.isEmpty())
    return Fail("usage: ui_window_on_x11 --examples DIR [--screenshot FILE]");

  TForm1 form;
  form.show();
  form.activateWindow();
  if (!QTest::qWaitForWindowExposed(&form) || !QTest::qWaitForWindowActive(&form))
    return Fail("the window did not open");

  auto *solutions = form.findChild<TDirectoryListBox *>(QStringLiteral("DirectoryListBox1"));
  auto *instances = form.findChild<TDirectoryListBox *>(QStringLiteral("DirectoryListBox2"));
  auto *files = form.findChild<TFileListBox *>(QStringLiteral("FileListBox1"));
  auto *memo = form.findChild<TOutputMemo *>(QStringLiteral("Memo1"));
  auto *start = form.findChild<QPushButton *>(QStringLiteral("SolutionB"));
  if (!solutions || !instances || !files || !memo || !start)
    return Fail("a control is missing");
  solutions->SetDirectory(QDir(examples).absolutePath());
  instances->SetDirectory(QDir(examples).absolutePath());
  for (int k = 0; k < files->count(); ++k)
    if (files->item(k)->text().endsWith(QLatin1String(".sol")))
      files->item(k)->setSelected(true);
  if (files->selectedItems().isEmpty())
    return Fail("no example solution files");

  QTest::mouseClick(start, Qt::LeftButton);
  if (memo->LineCount() <= files->selectedItems().size())
    return Fail("the check wrote no rows");
  if (start->text() != QLatin1String("&Check solution"))
    return Fail("the button did not return to its caption");

  if (!screenshot.isEmpty()) {
    QTest::qWait(50); // let the window paint once after the run
    if (!form.grab().save(screenshot))
      return Fail("cannot save the screenshot");
  }

  QTest::keyClick(memo, Qt::Key_X, Qt::ControlModifier);
  if (form.isVisible())
    return Fail("Ctrl+X did not close the window");
  if (Dialogs::Asked().size() != 1 || Dialogs::Asked().front().Kind != Dialogs::TKind::Question)
    return Fail("closing did not ask whether to save the messages");
  std::puts("ui_window_on_x11: opened, checked the examples and closed");
  return 0;
}
