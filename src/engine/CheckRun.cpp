/*
 * Checks the selected solution files for a host window. ProcessFile either asks a running check to
 * stop or starts one. A run writes a header, then evaluates each line of each selected file
 * against its instance, found on disk and cached. Results and messages go to a chosen log file or
 * to the host's window, through file-scope state that TRunScope sets and resets. The button
 * caption serves as run state, reading STOP while a check runs. Events are processed about every
 * hundred lines, and the stop flag is checked before each line.
 */
#include "engine/CheckRun.h"

#include "engine/Evaluation.h"
#include "engine/Instance.h"
#include "engine/TextFiles.h"
#include "utils/Failure.h"
#include "utils/UtilsU.h"

#include <optional>

int32_t ORCapacity = 480;
// Reset for each file; once it passes five, the rest of that file is skipped.
int32_t CountErrors = 0;

namespace {

const QString kStopCaption = QStringLiteral("STOP");
const QString kIdleCaption = QStringLiteral("&Check solution");

// Set only while a run is in progress; the logging functions use it when WriteToFile is false.
CheckHost *Host = nullptr;
bool WriteToFile = false;
std::optional<TextWriter> LogFile;
QString LogFileNm;
int64_t MessagesLogged = 0;
int64_t LinesRead = 0;

// Whatever ends the run, the caption, the log file and the line state are
// restored, so the next click starts a clean run.
struct TRunScope {
  CheckHost &host;
  // Every run starts with an empty instance cache and a zero message count.
  explicit TRunScope(CheckHost &h) : host(h) {
    Host = &h;
    MessagesLogged = 0;
    ClearInstanceCache();
  }
  // Also runs on an early return or an exception, so the caption returns to its idle text in every
  // case.
  ~TRunScope() {
    EndSolutionLine();
    LogFile.reset();
    WriteToFile = false;
    Host = nullptr;
    host.SetButtonCaption(kIdleCaption);
  }
};

struct TLineScope {
  // Ends the solution line even when its evaluation throws.
  ~TLineScope() { EndSolutionLine(); }
};

void CheckEntry(const CheckHost &host, int k) {
  if (k < 0 || k >= host.EntryCount())
    ThrowListIndexError(k);
}

bool EntrySelectedAt(const CheckHost &host, int k) {
  CheckEntry(host, k);
  return host.EntrySelected(k);
}

bool NameIsConfined(QStringView name) {
  // A name holding a path separator or NUL is never opened, so only files directly in the two
  // folders can match.
  return !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(u'\0'));
}

// The instance file for TempString: the instance directory first, then the
// solution directory when it is another one. FileNm is the last path tried.
bool FindInstance(QStringView TempString, QString &FileNm, TFileStamp &stamp) {
  const QStringView ending = u".txt";
  const bool confined = NameIsConfined(TempString);
  const QString instanceDir = Host->InstanceDirectory();
  // The path is built even for a refused name, so the error message names the last path tried.
  JoinPathInto(FileNm, instanceDir, TempString, ending);
  if (confined && FileExists(FileNm, &stamp))
    return true;
  const QString solutionDir = Host->SolutionDirectory();
  if (solutionDir != instanceDir) {
    JoinPathInto(FileNm, solutionDir, TempString, ending);
    if (confined && FileExists(FileNm, &stamp))
      return true;
  }
  return false;
}

void CheckSolutionFile(int k, const QString &FileNm) {
  TextReader F(FileNm);
  CountErrors = 0;
  LinesRead = 0;
  int32_t CountRefresh = 1;
  QString SF;
  std::vector<QStringView> SLF;
  QString InstanceNm;
  TFileStamp stamp;
  while (!F.AtEnd()) {
    if (++CountRefresh > 100) {
      Host->ProcessEvents();
      CountRefresh = 0;
    }
    if (Host->StopNow())
      break;
    // Checked before each read, so the file is abandoned on the line after the sixth error.
    if (CountErrors > 5) {
      AddToLog(QStringLiteral("TOO MANY ERRORS. Skipping remainder of solution file \"") + EntryNameAt(*Host, k) +
               QStringLiteral("\"!"));
      break;
    }
    F.ReadLine(SF);
    ++LinesRead;
    BreakApartViews(SF, u'\t', SLF);
    // The first tab-separated field names the instance.
    const QStringView TempString = SLF[0];
    if (!FindInstance(TempString, InstanceNm, stamp)) {
      AddToLog(QStringLiteral("ERROR: Cannot find the instance ") + InstanceNm +
               QStringLiteral("! Skipping solution."));
      ++CountErrors;
      continue;
    }
    const auto instance = CachedInstance(InstanceNm, stamp);
    TLineScope cleanUp;
    EvaluateSolutionLine({*Host, SF, SLF, TempString, k}, *instance);
  }
}

} // namespace

QString HeaderRow() {
  return QStringLiteral("FileNm\tOvertime\tIdleTime\t# jobs scheduled\t# jobs cancelled\tTotal time planned\t"
                        "Total time cancelled\tSolution file");
}

QString EntryNameAt(const CheckHost &host, int k) {
  CheckEntry(host, k);
  return host.EntryName(k);
}

void AddResultRowToLog(const QString &S) {
  // Unlike AddToLog, writes without counting a message, as the header does; in file mode LogFile
  // is expected to be open.
  if (WriteToFile)
    LogFile->WriteLine(S);
  else
    Host->AppendLine(S);
}

void AddToLog(const QString &S) {
  ++MessagesLogged;
  AddResultRowToLog(S);
}

int64_t MessagesLoggedByLastRun() { return MessagesLogged; }

int64_t SolutionLinesRead() { return LinesRead; }

void ProcessFile(CheckHost &host) {
  // A click during a run only sets the stop flag, which the running loops check.
  if (host.ButtonCaption() == kStopCaption) {
    host.SetStopNow(true);
    return;
  }
  host.SetStopNow(false);
  host.SetButtonCaption(kStopCaption);
  TRunScope run(host);

  WriteToFile = host.OutputToFileOnly();
  if (WriteToFile) {
    const std::optional<QString> chosen =
        host.RunSaveDialog(host.ProgramDirectory(), QStringLiteral("logfile.txt"), QStringLiteral("Save file as..."));
    // A cancelled dialog ends the run here, and TRunScope restores the caption.
    if (!chosen)
      return;
    LogFileNm = *chosen;
    LogFile.emplace(LogFileNm);
  }

  ORCapacity = 480;
  AddResultRowToLog(HeaderRow());

  const int N = host.EntryCount();
  for (int k = 0; k < N; ++k) {
    if (!EntrySelectedAt(host, k))
      continue;
    host.ProcessEventsBeforeEntry();
    if (host.StopNow())
      break;
    const QString FileNm = JoinPath(host.SolutionDirectory(), EntryNameAt(host, k));
    // A missing file is reported and counted as a message, and the next entry is checked.
    if (!FileExists(FileNm)) {
      AddToLog(QStringLiteral("ERROR: Selected solution file \"") + FileNm + QStringLiteral("\" cannot be found."));
      continue;
    }
    CheckSolutionFile(k, FileNm);
    if (host.StopNow())
      break;
  }

  // Closed here only on a normal end; on other exits the run scope resets LogFile.
  if (LogFile)
    LogFile->Close();
}
