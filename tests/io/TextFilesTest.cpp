/*
 * Tests the file helpers against a temporary folder. TextReader and TextWriter are checked on line
 * ends, a lone CR at a buffer boundary, reading past the end, a single-byte code page in both
 * directions, and error messages. FileExists must accept only regular files, and opening a FIFO
 * must never wait. File names must come back byte for byte while each odd byte shows as U+FFFD,
 * FolderEntries must list by kind, and TPathKey must compare and hash by text. TFileWatch must
 * answer from memory until the file or a folder above it changes, with Asked counting every
 * question that went to the file system.
 */
#include "io/TextFiles.h"
#include "support/QtPrinters.h"
#include "utils/Failure.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
  // AtEnd is checked before each ReadLine, so a trailing line end adds no empty line: "a\n" yields
  // just "a".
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

// Path keys are equal exactly when their texts are, at every length the
// hash reads four units at a time and then one by one.
TEST(PathKey, EqualExactlyForTheSameTextAndThenTheSameHash) {
  const QString base = QStringLiteral("/instances/w1-inst41.txt");
  for (qsizetype n = 0; n <= base.size(); ++n) {
    const TPathKey key{base.left(n)};
    // The same text is built from a separate buffer, so equality and hash must follow the
    // contents, not the storage.
    const TPathKey same{QString(base.constData(), n)};
    EXPECT_TRUE(key == same) << n;
    EXPECT_EQ(qHash(key, 7), qHash(same, 7)) << n;
    if (n == 0)
      continue;
    QString changed = base.left(n);
    // Flipping bit 0x100 of the last unit changes only its high byte, for example 't' (0x74)
    // becomes U+0174, so a comparison of low bytes alone would miss it.
    changed[n - 1] = QChar(changed[n - 1].unicode() ^ 0x100);
    EXPECT_FALSE(key == TPathKey{changed}) << n;
    // A prefix one unit shorter must compare unequal in both orders, so the length counts as well
    // as the units.
    EXPECT_FALSE(key == TPathKey{base.left(n - 1)}) << n;
    EXPECT_FALSE(TPathKey{base.left(n - 1)} == key) << n;
  }
}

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
  // Each case shows one rule. "a\rb\n" shows that a CR not followed by LF is dropped, and
  // "a\nb\x1a..." shows that byte 26 ends the text, even in the middle of a line.
  for (const auto &c : cases)
    EXPECT_EQ(Lines(c.bytes), c.lines) << c.bytes.toStdString();
}

TEST_F(TextFiles, LinesLongerThanTheBuffer) {
  QByteArray longLine(300000, 'x');
  longLine[65535] = '\r'; // a lone CR on a buffer boundary
  const QStringList lines = Lines(longLine + "\r\n" + "next");
  ASSERT_EQ(lines.size(), 2);
  // 300000 bytes less the dropped CR at index 65535 leave 299999 characters before the CRLF.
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
  // Byte b sits at index b - 1, less the three skipped bytes 10, 13 and 26 below it; byte 0x80 is
  // at 124.
  EXPECT_EQ(lines[0][0x80 - 1 - 3], QChar(0x20AC)); // 0x80 is the euro sign
  EXPECT_EQ(lines[0][0x81 - 1 - 3], QChar(0x0081)); // undefined bytes keep their code
  {
    TextWriter writer(Path());
    writer.WriteLine(lines[0]);
    writer.WriteLine(u"\u4E2D\u20AC"_qs); // a character the code page lacks
    writer.Close();
  }
  // Each line ends with CRLF; the CJK character has no byte in the code page and becomes "?",
  // while the euro sign becomes byte 0x80.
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
  // Writes to /dev/full always fail with no space left; the failure is expected at Close, not at
  // WriteLine.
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
  // A slash is always put between the parts, even after a trailing one.
  EXPECT_EQ(JoinPath(u"/"_qs, u"x.txt"_qs), u"//x.txt"_qs);
  EXPECT_EQ(JoinPath(u"/a/b"_qs, u"x.txt"_qs), u"/a/b/x.txt"_qs);
}

TEST_F(TextFiles, ExistenceIsForRegularFilesOnly) {
  const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("pipe")));
  // mkfifo makes a named pipe, which exists but is not a regular file.
  ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
  EXPECT_FALSE(FileExists(QFile::decodeName(fifo)));
  // A character device is refused as well.
  EXPECT_FALSE(FileExists(QStringLiteral("/dev/null")));
  // The kernel's files report no size; some of them are never done being read.
  EXPECT_FALSE(FileExists(QStringLiteral("/proc/self/status")));
  Write(""); // an empty file of a real file system is still a file
  EXPECT_TRUE(FileExists(Path()));
}

// Ends the test program, instead of holding it, when a call that must not wait does.
struct TDeadline {
  // SIGALRM's default action ends the process after 60 seconds unless the destructor cancels the
  // alarm first.
  TDeadline() { ::alarm(60); }
  ~TDeadline() { ::alarm(0); }
};

TEST_F(TextFiles, OpeningAFifoNeverWaits) {
  const QString fifo = dir.filePath(QStringLiteral("pipe"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  {
    const TDeadline deadline;
    try {
      TextWriter writer(fifo); // nobody reads it
      ADD_FAILURE();
    } catch (const PlatformError &e) {
      // ENXIO is what a non-blocking write-only open of a FIFO with no reader returns; a blocking
      // open would wait until the alarm ended the program.
      EXPECT_EQ(e.Message(), QStringLiteral("Cannot create file \"%1\". No such device or address").arg(fifo));
    }
    TextReader reader(fifo); // nobody writes it: at its end at once
    EXPECT_TRUE(reader.AtEnd());
  }
  // With a reader there, it is written as any file.
  const int readEnd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(readEnd, 0);
  {
    // Now the read end is open, so the writer's open finds a reader; O_NONBLOCK on the read end
    // let that earlier open return without a writer.
    TextWriter writer(fifo);
    writer.WriteLine(u"row"_qs);
    writer.Close();
  }
  char got[16] = {};
  // "row" plus CRLF is five bytes, still held in the pipe after the writer has closed.
  EXPECT_EQ(::read(readEnd, got, sizeof got), 5);
  EXPECT_EQ(QByteArray(got), QByteArray("row\r\n"));
  ::close(readEnd);
}

// File names: bytes in, the same bytes out, whatever they are.
QByteArray RoundTrip(const QByteArray &bytes) { return EncodeFileName(DecodeFileName(bytes)); }

TEST(FileNames, EveryByteAndEveryPairOfBytesComesBackExactly) {
  // All 255 non-zero bytes and all 65025 pairs of them; ASSERT stops at the first mismatch instead
  // of reporting thousands.
  for (int a = 1; a < 256; ++a) {
    const QByteArray one(1, char(a));
    ASSERT_EQ(RoundTrip(one), one) << "byte " << a;
    for (int b = 1; b < 256; ++b) {
      const QByteArray two = one + char(b);
      ASSERT_EQ(RoundTrip(two), two) << "bytes " << a << ' ' << b;
    }
  }
}

TEST(FileNames, ValidUtf8IsDecodedAsUtf8) {
  const QString text = u"plain caf\u00E9 \u20AC \U0001F600 \uFFFD"_qs;
  // Valid UTF-8, including a four-byte character and a real U+FFFD, decodes as UTF-8 and encodes
  // back to the same bytes.
  EXPECT_EQ(DecodeFileName(text.toUtf8()), text);
  EXPECT_EQ(EncodeFileName(text), text.toUtf8());
  EXPECT_EQ(WithReplacementCharacters(text), text); // a pair's second half is no kept byte
}

TEST(FileNames, EveryOddByteShowsAsOneReplacementCharacter) {
  const struct {
    const char *name;
    QByteArray bytes;
    QString shown;
  } cases[] = {
      {"Latin-1", "lat\xE9", u"lat\uFFFD"_qs},
      {"lone continuation", "\x80", u"\uFFFD"_qs},
      {"cut sequence", "\xE2\x82!", u"\uFFFD\uFFFD!"_qs},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"_qs},
      {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"_qs},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"_qs},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"_qs},
      {"valid four bytes, then an odd one", "\xF0\x9F\x98\x80\xFF", u"\U0001F600\uFFFD"_qs},
      {"largest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"_qs},
  };
  // Each odd byte is replaced on its own, not as a group. "\xE2\x82!" starts a three-byte sequence
  // that '!' cuts short, so both bytes become U+FFFD and '!' stays. Encoding the decoded text must
  // still give back the original bytes.
  for (const auto &c : cases) {
    const QString decoded = DecodeFileName(c.bytes);
    EXPECT_EQ(WithReplacementCharacters(decoded), c.shown) << c.name;
    EXPECT_EQ(EncodeFileName(decoded), c.bytes) << c.name;
  }
}

TEST_F(TextFiles, FolderEntriesKeepTheirBytesAndOnlyRegularFiles) {
  // Names are made from raw bytes, since 0xE9 and 0xFF on their own are not valid UTF-8.
  const QByteArray root = QFile::encodeName(dir.path());
  for (const QByteArray &name : {QByteArray("f\xE9.sol"), QByteArray("plain.sol"), QByteArray(".hidden")}) {
    const int fd = ::open(root + "/" + name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  ASSERT_EQ(::mkdir(root + "/sub\xFF", 0755), 0);
  ASSERT_EQ(::mkfifo(root + "/pipe", 0600), 0);
  QStringList files = FolderEntries(dir.path(), TEntryKind::Files);
  files.sort();
  // Three files were made, but neither the hidden one nor the FIFO is listed, so two remain;
  // sorting puts "f..." before "plain.sol".
  ASSERT_EQ(files.size(), 2);
  EXPECT_EQ(EncodeFileName(files[0]), "f\xE9.sol");
  EXPECT_EQ(files[1], u"plain.sol"_qs);
  const QStringList folders = FolderEntries(dir.path(), TEntryKind::Folders);
  // Only the one subfolder is listed, without "." or "..".
  ASSERT_EQ(folders.size(), 1);
  EXPECT_EQ(EncodeFileName(folders[0]), "sub\xFF");
  // Nothing in /proc/self counts as a file here, matching FileExists.
  EXPECT_EQ(FolderEntries(QStringLiteral("/proc/self"), TEntryKind::Files), QStringList());
  // The odd names are removed here: QTemporaryDir cannot name them.
  ::unlink(root + "/f\xE9.sol");
  ::rmdir(root + "/sub\xFF");
}

} // namespace

namespace {

// Every change that reading afresh would show, made between two questions.
struct TWatchCase {
  const char *name;
  // Gets the watched folder and alters f.txt, or a folder on its path, in one way.
  std::function<void(const QString &dir)> change;
};

void WriteFile(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

QByteArray Native(const QString &path) { return QFile::encodeName(path); }

// gtest calls this to print a case by its name in failure messages.
void PrintTo(const TWatchCase &c, std::ostream *os) { *os << c.name; }

class FileWatchChanges : public ::testing::TestWithParam<TWatchCase> {};

TEST_P(FileWatchChanges, TheNextAnswerIsTheFileSystemsAgain) {
  QTemporaryDir top;
  ASSERT_TRUE(top.isValid());
  // The file lies two folders below the temporary root, so the cases can change folders above it.
  const QString dir = top.filePath(QStringLiteral("sub/inst"));
  ASSERT_TRUE(QDir().mkpath(dir));
  const QString path = dir + QStringLiteral("/f.txt");
  WriteFile(path, "abcdef");
  TFileWatch watch;
  ASSERT_TRUE(watch.Watching());
  TFileStamp before, again;
  ASSERT_TRUE(watch.Exists(path, before));
  ASSERT_TRUE(watch.Exists(path, again));
  EXPECT_EQ(watch.Asked(), 1) << "nothing changed: answered from memory";
  EXPECT_TRUE(again == before);

  // Another file in the same folder changes nothing.
  WriteFile(dir + QStringLiteral("/other.txt"), "x");
  ASSERT_TRUE(watch.Exists(path, again));
  EXPECT_EQ(watch.Asked(), 1);

  // After the change, the next question must go to the file system (Asked becomes 2) and agree
  // with a fresh FileExists, stamp included.
  GetParam().change(dir);
  TFileStamp watched, fresh;
  const bool exists = FileExists(path, &fresh);
  EXPECT_EQ(watch.Exists(path, watched), exists);
  EXPECT_EQ(watch.Asked(), 2);
  if (exists) {
    EXPECT_TRUE(watched == fresh);
    // Every case that leaves the file in place must also change its stamp, so the new answer
    // differs from the remembered one.
    EXPECT_FALSE(watched == before);
  }
}

// A fixed access and modification time pair, in the order utimensat takes them.
const struct timespec kOldTimes[2] = {{1000000000, 0}, {1000000000, 0}};

INSTANTIATE_TEST_SUITE_P(
    TFileWatch, FileWatchChanges,
    ::testing::Values(
        TWatchCase{"RewrittenInPlaceSameSizeSameTime",
                   [](const QString &dir) {
                     const QString path = dir + QStringLiteral("/f.txt");
                     struct stat st {};
                     ASSERT_EQ(::stat(Native(path).constData(), &st), 0);
                     const int fd = ::open(Native(path).constData(), O_WRONLY);
                     ASSERT_GE(fd, 0);
                     // Same size, and the old access and modification times are put back
                     // afterwards; the test still requires the watch to see this as a change.
                     ASSERT_EQ(::pwrite(fd, "ABCDEF", 6, 0), 6);
                     const struct timespec times[2] = {st.st_atim, st.st_mtim};
                     ASSERT_EQ(::futimens(fd, times), 0);
                     ::close(fd);
                   }},
        TWatchCase{"Truncated",
                   [](const QString &dir) { ASSERT_EQ(::truncate(Native(dir + QStringLiteral("/f.txt")), 2), 0); }},
        TWatchCase{"ModeChanged",
                   [](const QString &dir) { ASSERT_EQ(::chmod(Native(dir + QStringLiteral("/f.txt")), 0600), 0); }},
        TWatchCase{"TimesSetBack",
                   [](const QString &dir) {
                     ASSERT_EQ(::utimensat(AT_FDCWD, Native(dir + QStringLiteral("/f.txt")), kOldTimes, 0), 0);
                   }},
        TWatchCase{"ReplacedByRename",
                   [](const QString &dir) {
                     // The same contents in a new file that takes f.txt's name by rename.
                     WriteFile(dir + QStringLiteral("/new.tmp"), "abcdef");
                     ASSERT_EQ(
                         ::rename(Native(dir + QStringLiteral("/new.tmp")), Native(dir + QStringLiteral("/f.txt"))), 0);
                   }},
        TWatchCase{"Deleted",
                   [](const QString &dir) { ASSERT_EQ(::unlink(Native(dir + QStringLiteral("/f.txt"))), 0); }},
        TWatchCase{"DeletedAndWrittenAgain",
                   [](const QString &dir) {
                     ASSERT_EQ(::unlink(Native(dir + QStringLiteral("/f.txt"))), 0);
                     WriteFile(dir + QStringLiteral("/f.txt"), "abcdef");
                   }},
        TWatchCase{"HardLinkAddedAndRemovedElsewhere",
                   [](const QString &dir) {
                     // The link is made in the temporary root, outside the watched folders; only
                     // f.txt's link count goes up and back down.
                     const QString link = dir + QStringLiteral("/../../link.txt");
                     ASSERT_EQ(::link(Native(dir + QStringLiteral("/f.txt")), Native(link)), 0);
                     ::unlink(Native(link));
                   }},
        TWatchCase{"FolderAboveReplaced",
                   [](const QString &dir) {
                     const QString sub = dir + QStringLiteral("/..");
                     const QString parked = dir + QStringLiteral("/../../parked");
                     // dir/.. names the folder "sub"; cleanPath turns it into a plain path to sub
                     // textually, since rename cannot take a path ending in "..".
                     ASSERT_EQ(::rename(Native(QDir::cleanPath(sub)), Native(QDir::cleanPath(parked))), 0);
                     ASSERT_TRUE(QDir().mkpath(dir));
                     WriteFile(dir + QStringLiteral("/f.txt"), "abcdef");
                   }},
        TWatchCase{"FolderReplacedByALink",
                   [](const QString &dir) {
                     const QString parked = dir + QStringLiteral("/../parked");
                     ASSERT_EQ(::rename(Native(dir), Native(QDir::cleanPath(parked))), 0);
                     WriteFile(QDir::cleanPath(parked) + QStringLiteral("/f.txt"), "xyzxyz");
                     // The old inst becomes "parked" beside it, and inst becomes a relative link
                     // to it, so the same path now reaches a file with other contents.
                     ASSERT_EQ(::symlink("parked", Native(dir)), 0);
                   }}),
    [](const ::testing::TestParamInfo<TWatchCase> &p) { return std::string(p.param.name); });

// A second file in a folder already watched takes the folders' watches from
// memory; once a folder on the way is replaced, they are made anew for the
// new one, so that a change in it shows.
TEST(FileWatch, FolderWatchesOfAReplacedFolderAreMadeAnew) {
  QTemporaryDir top;
  ASSERT_TRUE(top.isValid());
  const QString dir = top.filePath(QStringLiteral("a/inst"));
  const QString f = dir + QStringLiteral("/f.txt"), g = dir + QStringLiteral("/g.txt");
  ASSERT_TRUE(QDir().mkpath(dir));
  WriteFile(f, "f");
  WriteFile(g, "g");
  TFileWatch watch;
  TFileStamp stamp;
  ASSERT_TRUE(watch.Exists(f, stamp));
  ASSERT_TRUE(watch.Exists(g, stamp));
  ASSERT_TRUE(watch.Exists(g, stamp));
  // f and g are asked once each, and g's second question is answered from memory.
  EXPECT_EQ(watch.Asked(), 2);

  // "a" is moved away and another takes its place.
  ASSERT_EQ(::rename(Native(top.filePath(QStringLiteral("a"))), Native(top.filePath(QStringLiteral("parked")))), 0);
  ASSERT_TRUE(QDir().mkpath(dir));
  WriteFile(g, "g");
  // The first question about g after the move goes to the file system again and the second comes
  // from memory, so Asked ends at 3.
  ASSERT_TRUE(watch.Exists(g, stamp));
  ASSERT_TRUE(watch.Exists(g, stamp));
  EXPECT_EQ(watch.Asked(), 3);

  // Then "inst" in the new "a": only the new "a" sees that.
  ASSERT_EQ(::rename(Native(dir), Native(top.filePath(QStringLiteral("a/old")))), 0);
  ASSERT_TRUE(QDir().mkpath(dir));
  WriteFile(g, "gg");
  TFileStamp fresh;
  ASSERT_TRUE(FileExists(g, &fresh));
  ASSERT_TRUE(watch.Exists(g, stamp));
  // Asked reaches 4: the change inside the new "a" sent the question back to the file system, and
  // the answer matches a fresh look.
  EXPECT_EQ(watch.Asked(), 4);
  EXPECT_TRUE(stamp == fresh);
}

// A watch that starts late asks the file system until then, and answers
// from memory only after, every answer what asking would give.
TEST(FileWatch, StartedAfterSomeQuestionsAsksUntilThen) {
  QTemporaryDir top;
  ASSERT_TRUE(top.isValid());
  const QString path = top.filePath(QStringLiteral("f.txt"));
  WriteFile(path, "abc");
  // With these arguments, the first three questions go to the file system with no watch, as the
  // loop checks.
  TFileWatch watch(true, 3);
  TFileStamp stamp, fresh;
  for (int k = 1; k <= 3; ++k) {
    ASSERT_TRUE(watch.Exists(path, stamp));
    EXPECT_EQ(watch.Asked(), k);
    EXPECT_FALSE(watch.Watching());
  }
  WriteFile(path, "abcd"); // a change before the watch starts
  // The fourth question starts the watch and still asks, so the change made before it is seen.
  ASSERT_TRUE(watch.Exists(path, stamp));
  EXPECT_TRUE(watch.Watching());
  ASSERT_TRUE(FileExists(path, &fresh));
  EXPECT_TRUE(stamp == fresh);
  ASSERT_TRUE(watch.Exists(path, stamp));
  EXPECT_EQ(watch.Asked(), 4) << "watched from the fourth on";
  WriteFile(path, "abcde");
  ASSERT_TRUE(watch.Exists(path, stamp));
  // A write after the watch started sends the next question to the file system again.
  EXPECT_EQ(watch.Asked(), 5);
  ASSERT_TRUE(FileExists(path, &fresh));
  EXPECT_TRUE(stamp == fresh);
}

TEST(FileWatch, WithoutInotifyOrThroughALinkEveryCallAsks) {
  QTemporaryDir top;
  ASSERT_TRUE(top.isValid());
  const QString path = top.filePath(QStringLiteral("f.txt"));
  const QString link = top.filePath(QStringLiteral("link.txt"));
  WriteFile(path, "abc");
  ASSERT_EQ(::symlink("f.txt", Native(link)), 0);
  TFileStamp stamp;
  // Built with false, the watch never watches, so every question asks.
  TFileWatch off(false);
  EXPECT_FALSE(off.Watching());
  EXPECT_TRUE(off.Exists(path, stamp));
  EXPECT_TRUE(off.Exists(path, stamp));
  EXPECT_EQ(off.Asked(), 2);
  EXPECT_FALSE(off.Exists(path + QStringLiteral(".missing"), stamp));

  TFileWatch on;
  EXPECT_TRUE(on.Exists(link, stamp));
  EXPECT_TRUE(on.Exists(link, stamp));
  EXPECT_EQ(on.Asked(), 2) << "a link's target may change where no watch is";
  // Paths with a "." or ".." part are asked each time, and both calls count.
  for (const char *odd : {"/./f.txt", "/../x/f.txt"}) {
    const QString oddPath = top.path() + QString::fromLatin1(odd);
    const bool exists = FileExists(oddPath);
    const int64_t asked = on.Asked();
    EXPECT_EQ(on.Exists(oddPath, stamp), exists);
    EXPECT_EQ(on.Exists(oddPath, stamp), exists);
    EXPECT_EQ(on.Asked(), asked + 2) << odd;
  }
}

} // namespace
