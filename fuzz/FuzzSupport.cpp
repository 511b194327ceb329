#include "FuzzSupport.h"

#include "io/TextFiles.h"

#include <QDir>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

void Fail(const char *what, const QString &detail) {
  std::fprintf(stderr, "\nFINDING: %s\n%s\n", what, detail.toUtf8().constData());
  std::fflush(stderr);
  std::abort();
}

namespace {

// nftw calls this for each entry. With FTW_DEPTH a directory is visited after its contents, so
// remove() finds it already empty.
int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) { return ::remove(path); }

void RemovePrivateTempDir() {
  const QByteArray path = QFile::encodeName(PrivateTempDir());
  ::nftw(path.constData(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

} // namespace

const QString &PrivateTempDir() {
  // A function-local static is built once, on the first call, so mkdtemp runs and the atexit
  // handler is registered only once per process.
  static const QString dir = [] {
    QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/varnolt-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data()))
      Fail("mkdtemp", QString::fromLocal8Bit(std::strerror(errno)));
    // Registered only after mkdtemp succeeded, so cleanup never walks a directory that was not
    // made.
    std::atexit(RemovePrivateTempDir);
    return QFile::decodeName(pattern);
  }();
  return dir;
}

QString WriteTempFile(const char *name, const QByteArray &bytes) {
  // The name is joined as given. A second call with the same name truncates and replaces the
  // earlier file.
  const QString path = PrivateTempDir() + u'/' + QLatin1String(name);
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    Fail("open for writing", path);
  const char *p = bytes.constData();
  qsizetype left = bytes.size();
  // write may put fewer bytes than asked, so the loop advances by what was put until nothing is
  // left.
  while (left > 0) {
    const ssize_t put = ::write(fd, p, size_t(left));
    if (put < 0)
      Fail("write", path);
    p += put;
    left -= put;
  }
  ::close(fd);
  return path;
}

QByteArray ReadWholeFile(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return QByteArrayLiteral("<cannot be read>");
  return f.readAll();
}

QString FromInputBytes(const uint8_t *data, size_t size) {
  return DecodeCodePage(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
}

QString Visible(const QString &text) {
  QString out;
  for (QChar c : text) {
    if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
      out += c;
    else
      out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
  }
  return out;
}
