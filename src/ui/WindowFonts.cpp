#include "ui/VarnoltForm.h"

#include <QFontDatabase>

// The window's fonts are Tahoma and Courier New. Where the system has no
// Tahoma, the one Wine ships (Debian's fonts-wine) is used if present;
// Courier New is matched by fontconfig (Liberation Mono from
// fonts-liberation). Anything else falls back to the nearest family.
void LoadWindowFonts() {
  if (QFontDatabase::families().contains(QStringLiteral("Tahoma")))
    return;
  for (const char *file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
    QFontDatabase::addApplicationFont(QString::fromLatin1(file));
}
