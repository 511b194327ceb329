// A W1-sized run into the real window's pane, as a user starts it: the two
// directory lists pointed at the folders, every solution file selected, the
// variant chosen and the start button clicked. Prints the run's time and
// compares the pane with varnolt-check's standard output.
//
// usage: varnolt_windowbench SOLUTION_DIR INSTANCE_DIR A|B CLI_OUTPUT [STOP_AFTER_MS]
// With STOP_AFTER_MS, the button is clicked again that long after the start
// and the time from that click to the end of the run is printed instead.
#include "ui/ListBoxes.h"
#include "ui/OutputMemo.h"
#include "ui/VarnoltForm.h"
#include "utils/UtilsU.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cstdio>

namespace {

template <class T> T *Control(QWidget &form, const char *name) {
  T *control = form.findChild<T *>(QString::fromLatin1(name));
  if (!control) {
    std::fprintf(stderr, "varnolt_windowbench: the window has no %s\n", name);
    std::exit(2);
  }
  return control;
}

} // namespace

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 5) {
    std::fprintf(stderr, "usage: varnolt_windowbench SOLUTION_DIR INSTANCE_DIR A|B CLI_OUTPUT [STOP_AFTER_MS]\n");
    return 2;
  }
  InitFormatSettings();
  TForm1 form;
  form.show();
  Control<TDirectoryListBox>(form, "DirectoryListBox1")->SetDirectory(args[1]);
  Control<TDirectoryListBox>(form, "DirectoryListBox2")->SetDirectory(args[2]);
  Control<TFileListBox>(form, "FileListBox1")->selectAll();
  const QList<QRadioButton *> variants = Control<QGroupBox>(form, "RadioGroup1")->findChildren<QRadioButton *>();
  variants.value(args[3] == u'A' ? 0 : 1)->setChecked(true);
  auto *button = Control<QPushButton>(form, "SolutionB");
  auto *pane = Control<TOutputMemo>(form, "Memo1");
  QCoreApplication::processEvents();

  QElapsedTimer sinceStop;
  const int stopAfterMs = args.size() > 5 ? args[5].toInt() : -1;
  if (stopAfterMs >= 0)
    QTimer::singleShot(stopAfterMs, button, [&] {
      sinceStop.start();
      button->click();
    });

  QElapsedTimer run;
  run.start();
  button->click(); // returns when the run has ended
  const double seconds = double(run.nsecsElapsed()) / 1e9;

  if (stopAfterMs >= 0) {
    if (!sinceStop.isValid()) {
      std::printf("the run ended before the STOP click\n");
      return 1;
    }
    std::printf("%.1f ms from the STOP click to the end of the run, %d lines in the pane\n",
                double(sinceStop.nsecsElapsed()) / 1e6, pane->LineCount());
    return 0;
  }

  // The pane holds exactly what varnolt-check printed, with CR LF line breaks.
  QFile cli(args[4]);
  if (!cli.open(QIODevice::ReadOnly))
    return 2;
  const QString expected = QString::fromUtf8(cli.readAll()).replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  const bool same = pane->TextWithCrLf() == expected;
  std::printf("%.3f s, %d lines in the pane, %s\n", seconds, pane->LineCount(),
              same ? "the same as varnolt-check's output" : "DIFFERENT from varnolt-check's output");
  return same ? 0 : 1;
}
