// The line reader on arbitrary bytes against a plain splitter: LF or CR LF
// end a line, a lone CR is dropped, byte 26 ends the file, reading past the
// end gives empty lines.
#include "FuzzSupport.h"

#include "io/TextFiles.h"
#include "utils/Failure.h"

#include <QList>

namespace {

constexpr qsizetype kReaderBuffer = 1 << 16; // the reader's block size, to put line ends across a refill

QList<QByteArray> ReferenceLines(const QByteArray &bytes) {
  qsizetype end = bytes.indexOf(char(26));
  if (end < 0)
    end = bytes.size();
  QList<QByteArray> lines;
  qsizetype pos = 0;
  while (pos < end) {
    qsizetype lf = bytes.indexOf('\n', pos);
    if (lf < 0 || lf >= end)
      lf = end;
    lines.append(bytes.mid(pos, lf - pos).replace("\r", ""));
    pos = lf + 1; // past the LF, or past the end
  }
  return lines;
}

} // namespace

// Byte 0: when bit 0 is set, the bytes after byte 1 are put behind a filler
// that ends byte 1 bytes short of the reader's block size, so line ends,
// CRs and byte 26 meet a refill.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2)
    return 0;
  QByteArray bytes;
  if (data[0] & 1)
    bytes.fill('x', kReaderBuffer - data[1]);
  bytes.append(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
  const QString path = WriteTempFile("lines.txt", bytes);

  const QList<QByteArray> expected = ReferenceLines(bytes);
  QList<QString> got;
  try {
    TextReader reader(path);
    QString line;
    while (!reader.AtEnd()) {
      reader.ReadLine(line);
      got.append(line);
      FUZZ_CHECK(got.size() <= expected.size(), QStringLiteral("more lines than the reference"));
    }
    for (int k = 0; k < 2; ++k) {
      reader.ReadLine(line);
      FUZZ_CHECK(line.isEmpty() && reader.AtEnd(), QStringLiteral("reading past the end: ") + Visible(line));
    }
  } catch (const PlatformError &e) {
    Fail("the reader failed", e.Message());
  }
  FUZZ_CHECK(got.size() == expected.size(),
             QStringLiteral("%1 lines, expected %2").arg(got.size()).arg(expected.size()));
  for (qsizetype k = 0; k < got.size(); ++k)
    FUZZ_CHECK(
        got[k] == DecodeCodePage(expected[k]),
        QStringLiteral("line %1: %2, expected %3").arg(k).arg(Visible(got[k]), Visible(DecodeCodePage(expected[k]))));
  return 0;
}
