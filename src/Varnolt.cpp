#include "ui/VarnoltForm.h"
#include "utils/UtilsU.h"

#include <QApplication>

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  // Input numbers keep the separator of start-up; rows follow the locale.
  InitFormatSettings();
  LoadWindowFonts();
  TForm1 Form1;
  Form1.show();
  return app.exec();
}
