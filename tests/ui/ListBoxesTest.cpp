/*
 * Checks the folder list and the file list against a real folder tree made for each test. init()
 * creates a/b in a new temporary folder, with the subfolders Zeta, alpha (holding inner, one.sol
 * and Two.sol), Beta and .hidden and the file f.txt, plus a/sibling beside b; b_ is the cleaned
 * path of a/b. Tests set a list's folder, sometimes link the file list to the folder list, and
 * drive it either by calls or by real mouse and key events on a shown widget. cleanup() removes
 * the tree byte-wise, so names that are not UTF-8 go too.
 */
#include "ui/ListBoxes.h"
#include "UiTestSupport.h"
#include "io/TextFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Entry texts in display order, top to bottom.
QStringList Texts(const QListWidget &list) {
  QStringList texts;
  for (int i = 0; i < list.count(); ++i)
    texts << list.item(i)->text();
  return texts;
}

// Only a single exact match counts. No match, or several equal entries, gives nullptr, which fails
// the QVERIFY each caller puts after it.
QListWidgetItem *ItemNamed(const QListWidget &list, const QString &text) {
  const QList<QListWidgetItem *> found = list.findItems(text, Qt::MatchExactly);
  return found.size() == 1 ? found.front() : nullptr;
}

// Creates an empty file. On failure QVERIFY records it and returns from Touch only, and the
// calling test goes on.
void Touch(const QString &path) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
}

} // namespace

// The directory and file lists: what they show and when they change folder.
class ListBoxesTest : public QObject {
  Q_OBJECT

private slots:
  void init();
  void cleanup();
  void directoryListShowsPathAndSortedSubfolders();
  void directoryIsAbsoluteAndClean_data();
  void directoryIsAbsoluteAndClean();
  void enteringAFolder_data();
  void enteringAFolder();
  void fileListShowsVisibleFilesSorted();
  void fileListIsReadOnlyWhenItsFolderChanges();
  void sortIgnoresCase_data();
  void sortIgnoresCase();
  void namesThatAreNotUtf8KeepTheirBytes();
  void onlyRegularFilesAreListed();
  void kernelFilesAreNotListed();

private:
  std::unique_ptr<QTemporaryDir> tree_;
  QString b_; // tree/a/b
};

// RemoveContents first clears what the temporary folder could not remove itself, such as the
// Latin-1 names made by namesThatAreNotUtf8KeepTheirBytes.
void ListBoxesTest::cleanup() {
  if (tree_)
    RemoveContents(QFile::encodeName(tree_->path()));
}

// A new tree for every test, so files one test adds never reach the next.
void ListBoxesTest::init() {
  tree_ = std::make_unique<QTemporaryDir>();
  QVERIFY(tree_->isValid());
  const QDir root(tree_->path());
  b_ = QDir::cleanPath(root.filePath(u"a/b"_qs));
  for (const char *dir : {"a/b/Zeta", "a/b/alpha/inner", "a/b/Beta", "a/b/.hidden", "a/sibling"})
    QVERIFY(root.mkpath(QString::fromLatin1(dir)));
  for (const char *file : {"a/b/f.txt", "a/b/alpha/one.sol", "a/b/alpha/Two.sol"})
    Touch(root.filePath(QString::fromLatin1(file)));
}

// For a b_ such as /tmp/x/a/b the expected texts are "/", "tmp", "x", "a", "b", then b's
// subfolders sorted ignoring case. .hidden, a/sibling, inner and f.txt are absent.
void ListBoxesTest::directoryListShowsPathAndSortedSubfolders() {
  TDirectoryListBox list;
  list.SetDirectory(b_);
  QStringList expected{u"/"_qs};
  expected << b_.split(u'/', Qt::SkipEmptyParts); // the path down, ending in "b"
  expected << u"alpha"_qs << u"Beta"_qs << u"Zeta"_qs;
  QCOMPARE(Texts(list), expected);
  // The current folder is the one entry selected; files are not listed.
  QCOMPARE(list.selectedItems().size(), 1);
  QCOMPARE(list.selectedItems().front()->text(), u"b"_qs);
  QCOMPARE(list.currentItem()->text(), u"b"_qs);
}

void ListBoxesTest::directoryIsAbsoluteAndClean_data() {
  QTest::addColumn<QString>("given");
  QTest::addColumn<QString>("expected");
  QTest::newRow("root") << u"/"_qs << u"/"_qs;
  QTest::newRow("doubled root") << u"//"_qs << u"/"_qs;
  QTest::newRow("trailing separator") << u"/tmp/"_qs << u"/tmp"_qs;
  QTest::newRow("dot and dot-dot") << u"/tmp/./x/.."_qs << u"/tmp"_qs;
  QTest::newRow("up past the root") << u"/.."_qs << u"/"_qs;
}

void ListBoxesTest::directoryIsAbsoluteAndClean() {
  QFETCH(QString, given);
  QFETCH(QString, expected);
  TDirectoryListBox list;
  list.SetDirectory(given);
  QCOMPARE(list.Directory(), expected);
  QCOMPARE(list.selectedItems().size(), 1);
  // The selected entry is the last path component, or "/" for the root: "/tmp" selects "tmp".
  QCOMPARE(list.selectedItems().front()->text(), expected == u"/"_qs ? u"/"_qs : expected.section(u'/', -1));
}

// Single click only selects. Double click or Return enters a folder, Return on a path entry goes
// up to it, and Return on the current entry changes nothing.
void ListBoxesTest::enteringAFolder_data() {
  QTest::addColumn<QString>("gesture");
  QTest::addColumn<QString>("entry");
  QTest::addColumn<QString>("expected"); // relative to b, or "/" for the root
  QTest::newRow("single click on a sub-folder stays") << u"click"_qs << u"alpha"_qs << u"."_qs;
  QTest::newRow("double click on a sub-folder enters it") << u"double"_qs << u"alpha"_qs << u"alpha"_qs;
  QTest::newRow("Enter on a sub-folder enters it") << u"enter"_qs << u"Zeta"_qs << u"Zeta"_qs;
  QTest::newRow("Enter on a folder above goes up") << u"enter"_qs << u"a"_qs << u".."_qs;
  QTest::newRow("double click on the root") << u"double"_qs << u"/"_qs << u"/"_qs;
  QTest::newRow("Enter on the current folder stays") << u"enter"_qs << u"b"_qs << u"."_qs;
}

void ListBoxesTest::enteringAFolder() {
  QFETCH(QString, gesture);
  QFETCH(QString, entry);
  QFETCH(QString, expected);
  TDirectoryListBox list;
  TFileListBox files;
  list.SetDirectory(b_);
  list.LinkFileList(&files);
  QSignalSpy changes(&list, &TDirectoryListBox::DirectoryChanged);
  // Shown and tall enough that the path entries and subfolders lie inside the viewport, so the
  // centre of visualItemRect is a point mouse events can hit.
  list.resize(200, 600);
  list.show();
  QVERIFY(QTest::qWaitForWindowExposed(&list));

  QListWidgetItem *item = ItemNamed(list, entry);
  QVERIFY(item);
  const QPoint at = list.visualItemRect(item).center();
  if (gesture == u"click"_qs) {
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
  } else if (gesture == u"double"_qs) {
    // A double-click arrives as press, release, double-click, release.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
  } else {
    list.setCurrentItem(item);
    QTest::keyClick(&list, Qt::Key_Return);
  }

  // The path is cleaned, so "." gives b_ itself and ".." gives its parent a.
  const QString dir = expected == u"/"_qs ? expected : QDir::cleanPath(b_ + u'/' + expected);
  QCOMPARE(list.Directory(), dir);
  // The linked file list follows each change of the folder list.
  QCOMPARE(files.Directory(), dir);
  // DirectoryChanged fires once for a real change and not at all when the folder stays b_.
  QCOMPARE(changes.size(), dir == b_ ? 0 : 1);
  QCOMPARE(list.selectedItems().size(), 1);
  // Only alpha holds other files, so its names are checked: one.sol before Two.sol, ignoring case.
  if (expected == u"alpha"_qs)
    QCOMPARE(Texts(files), (QStringList{u"one.sol"_qs, u"Two.sol"_qs}));
}

// Four files added beside f.txt; .hidden.sol must stay out, and c.SOL sorts among the lower-case
// names.
void ListBoxesTest::fileListShowsVisibleFilesSorted() {
  const QDir dir(b_);
  for (const char *file : {"b.sol", "A.txt", ".hidden.sol", "c.SOL"})
    Touch(dir.filePath(QString::fromLatin1(file)));
  TFileListBox files;
  files.SetDirectory(b_);
  // Hidden files and folders stay out.
  QCOMPARE(Texts(files), (QStringList{u"A.txt"_qs, u"b.sol"_qs, u"c.SOL"_qs, u"f.txt"_qs}));
}

// later.sol shows only once the folder really changes. Setting b_ again while already in b_ does
// not re-read it and leaves f.txt alone; going to alpha and back does re-read it.
void ListBoxesTest::fileListIsReadOnlyWhenItsFolderChanges() {
  TDirectoryListBox list;
  TFileListBox files;
  list.SetDirectory(b_);
  list.LinkFileList(&files);
  Touch(QDir(b_).filePath(u"later.sol"_qs));
  list.SetDirectory(b_);
  QCOMPARE(Texts(files), QStringList{u"f.txt"_qs});
  list.SetDirectory(b_ + u"/alpha"_qs);
  list.SetDirectory(b_);
  QCOMPARE(Texts(files), (QStringList{u"f.txt"_qs, u"later.sol"_qs}));
}

// With case ignored, names that are otherwise equal put the capital first: "x", "X", "x" gives
// "X", "x", "x", not the input order. A name that is a prefix of another sorts before it.
void ListBoxesTest::sortIgnoresCase_data() {
  QTest::addColumn<QStringList>("names");
  QTest::addColumn<QStringList>("sorted");
  QTest::newRow("capitals mixed in") << QStringList{u"b"_qs, u"C"_qs, u"a"_qs}
                                     << QStringList{u"a"_qs, u"b"_qs, u"C"_qs};
  QTest::newRow("same but for case") << QStringList{u"x"_qs, u"X"_qs, u"x"_qs}
                                     << QStringList{u"X"_qs, u"x"_qs, u"x"_qs};
  QTest::newRow("prefix first") << QStringList{u"ab"_qs, u"A"_qs} << QStringList{u"A"_qs, u"ab"_qs};
}

void ListBoxesTest::sortIgnoresCase() {
  QFETCH(QStringList, names);
  QFETCH(QStringList, sorted);
  SortNamesIgnoringCase(names);
  QCOMPARE(names, sorted);
}

// Both Latin-1 names show with U+FFFD in place of the bad byte. The folder and the joined file
// path still encode back to the original bytes, so the file is found.
void ListBoxesTest::namesThatAreNotUtf8KeepTheirBytes() {
  // A folder and a file named in Latin-1: byte 0xFF and 0xE9 are no UTF-8.
  const QByteArray odd = QFile::encodeName(b_) + "/odd\xFF";
  MakeFolderAt(odd);
  WriteFileAt(odd + "/f\xE9.sol", "x\n");
  TDirectoryListBox list;
  TFileListBox files;
  list.SetDirectory(b_);
  list.LinkFileList(&files);
  const QString shownFolder = u"odd\uFFFD"_qs;
  QListWidgetItem *item = ItemNamed(list, shownFolder);
  QVERIFY(item);
  list.setCurrentItem(item);
  QTest::keyClick(&list, Qt::Key_Return);

  QCOMPARE(EncodeFileName(list.Directory()), odd);
  QCOMPARE(list.selectedItems().front()->text(), shownFolder);
  QCOMPARE(Texts(files), QStringList{u"f\uFFFD.sol"_qs});
  const QString path = JoinPath(files.Directory(), files.Name(0));
  QCOMPARE(EncodeFileName(path), odd + "/f\xE9.sol");
  QVERIFY(FileExists(path));
}

// Four entries besides f.txt: a FIFO, a link to a device, a link to nowhere and a link to f.txt.
// Only the last is listed, so a link counts by what it points to, and a broken link is dropped.
void ListBoxesTest::onlyRegularFilesAreListed() {
  const QByteArray dir = QFile::encodeName(b_);
  QCOMPARE(::mkfifo(dir + "/pipe", 0600), 0);
  QCOMPARE(::symlink("/dev/null", dir + "/device"), 0);
  QCOMPARE(::symlink("nowhere", dir + "/broken"), 0);
  QCOMPARE(::symlink("f.txt", dir + "/link.txt"), 0);
  TFileListBox files;
  files.SetDirectory(b_);
  QCOMPARE(Texts(files), (QStringList{u"f.txt"_qs, u"link.txt"_qs}));
}

// /proc/self holds files, but the file list shows none of them, while the folder list still offers
// its subfolders.
void ListBoxesTest::kernelFilesAreNotListed() {
  // Reading some of them never ends (/proc/kmsg waits for the next message).
  TFileListBox files;
  files.SetDirectory(u"/proc/self"_qs);
  QCOMPARE(Texts(files), QStringList());
  TDirectoryListBox list;
  list.SetDirectory(u"/proc/self"_qs);
  QVERIFY(ItemNamed(list, u"fd"_qs)); // its folders can still be entered
}

// QTEST_MAIN makes the application object the widgets need and runs each private slot as a test.
// The moc include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(ListBoxesTest)
#include "ListBoxesTest.moc"
