/*
 * Checks TextReader and TextWriter on one file in a temporary folder. The fixture writes raw
 * bytes, reads them back line by line until AtEnd, and compares the result with what each test
 * expects. The cases cover LF and CRLF line ends, a lone CR being dropped, byte 26 ending the
 * text, and a lone CR on a read-buffer boundary. They also cover reading past the end, a
 * single-byte code page in both directions, and error messages that give the path and the system's
 * reason, plus FileExists and JoinPath.
 */
#include "engine/TextFiles.h"
#include "../engine/QtPrinters.h"
#include "utils/Failure.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class TextFiles : public ::testing::Test {
protected:
  QTemporaryDir dir;
  QString Path() const { return dir.filePath(QStringLiteral("f.txt")); }
  void Write(const QByteArray &bytes) {
    QFile f(Path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  QByteArray Read() {
    QFile f(Path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // AtEnd is checked before each ReadLine, so a final line end adds no empty line: "a\n" gives
  // only "a".
  QStringList Lines(const QByteArray &bytes) {
    Write(bytes);
    TextReader reader(Path());
    QStringList lines;
    QString line;
    while (!reader.AtEnd()) {
      reader.ReadLine(line);
      lines.append(line);
    }
    return lines;
  }
};

TEST_F(TextFiles, LineEnds) {
  const struct {
    QByteArray bytes;
    QStringList lines;
  } cases[] = {
      {"", {}},
      {"\n", {u""_qs}},
      {"a", {u"a"_qs}},
      {"a\n", {u"a"_qs}},
      {"a\r\n", {u"a"_qs}},
      {"a\n\n", {u"a"_qs, u""_qs}},
      {"a\r\n\r\nb", {u"a"_qs, u""_qs, u"b"_qs}},
      {"a\rb\n", {u"ab"_qs}},
      {"a\r\r\nb\r", {u"a"_qs, u"b"_qs}},
      {"a\nb\x1a"
       "c\nd\n",
       {u"a"_qs, u"b"_qs}},
      {"\x1a"
       "a",
       {}},
      {"a\r\x1a\n", {u"a"_qs}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Lines(c.bytes), c.lines) << c.bytes.toStdString();
}

TEST_F(TextFiles, LinesLongerThanTheBuffer) {
  QByteArray longLine(300000, 'x');
  longLine[65535] = '\r'; // a lone CR on a buffer boundary
  const QStringList lines = Lines(longLine + "\r\n" + "next");
  ASSERT_EQ(lines.size(), 2);
  // 300000 bytes less the dropped CR at index 65535 leave 299999; the CRLF after them ends that
  // line.
  EXPECT_EQ(lines[0].size(), 299999);
  EXPECT_EQ(lines[1], u"next"_qs);
}

TEST_F(TextFiles, ReadingPastTheEndGivesEmptyLines) {
  Write("only");
  TextReader reader(Path());
  QString line;
  reader.ReadLine(line);
  EXPECT_EQ(line, u"only"_qs);
  EXPECT_TRUE(reader.AtEnd());
  reader.ReadLine(line);
  EXPECT_EQ(line, u""_qs);
}

TEST_F(TextFiles, EveryByteSurvivesTheCodePageBothWays) {
  QByteArray all;
  for (int b = 1; b < 256; ++b)
    if (b != '\n' && b != '\r' && b != 26)
      all.append(char(b));
  const QStringList lines = Lines(all);
  ASSERT_EQ(lines.size(), 1);
  // Byte b sits at index b - 1, less the three skipped bytes below it (10, 13, 26): byte 0x80
  // lands at 124.
  EXPECT_EQ(lines[0][0x80 - 1 - 3], QChar(0x20AC)); // 0x80 is the euro sign
  EXPECT_EQ(lines[0][0x81 - 1 - 3], QChar(0x0081)); // undefined bytes keep their code
  {
    TextWriter writer(Path());
    writer.WriteLine(lines[0]);
    writer.WriteLine(u"\u4E2D\u20AC"_qs); // a character the code page lacks
    writer.Close();
  }
  // Each WriteLine ends with CRLF; the CJK character has no byte in the code page and comes out as
  // "?", while the euro sign comes out as byte 0x80.
  EXPECT_EQ(Read(), all + "\r\n?\x80\r\n");
}

TEST_F(TextFiles, FailuresNameThePathAndTheReason) {
  const QString missing = dir.filePath(QStringLiteral("none/f.txt"));
  try {
    TextReader reader(missing);
    ADD_FAILURE();
  } catch (const PlatformError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(missing));
  }
  try {
    TextWriter writer(missing);
    ADD_FAILURE();
  } catch (const PlatformError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Cannot create file \"%1\". No such file or directory").arg(missing));
  }
  // /dev/full opens for writing, but every write to it fails with no space left; the test expects
  // that failure at Close, not at WriteLine.
  TextWriter full(QStringLiteral("/dev/full"));
  full.WriteLine(u"row"_qs);
  try {
    full.Close();
    ADD_FAILURE();
  } catch (const PlatformError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("I/O error writing \"/dev/full\". No space left on device"));
  }
}

TEST_F(TextFiles, ExistenceIsForFilesOnly) {
  Write("x");
  EXPECT_TRUE(FileExists(Path()));
  EXPECT_FALSE(FileExists(dir.path()));
  EXPECT_FALSE(FileExists(dir.filePath(QStringLiteral("nothing"))));
  // JoinPath puts a slash between the parts even when the first part already ends in one.
  EXPECT_EQ(JoinPath(u"/"_qs, u"x.txt"_qs), u"//x.txt"_qs);
  EXPECT_EQ(JoinPath(u"/a/b"_qs, u"x.txt"_qs), u"/a/b/x.txt"_qs);
}

} // namespace
