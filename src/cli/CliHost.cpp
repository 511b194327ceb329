#include "cli/CliHost.h"

#include "engine/CheckRun.h"
#include "utils/Failure.h"
#include "utils/UtilsU.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <unistd.h>

namespace {

constexpr int kExitClean = 0;
constexpr int kExitLogged = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 3;
constexpr int kExitInterrupted = 130;

const char kUsage[] = "usage: varnolt-check [--variant A|B] [--instances DIR] [--log FILE] SOLUTION_FILE...\n"
                      "\n"
                      "Checks every line of the solution files against its instance and prints one\n"
                      "tab-separated row per line, after a header row.\n"
                      "\n"
                      "  --variant A|B    A: no overtime allowed; B: all surgeries scheduled (default)\n"
                      "  --instances DIR  the directory of the instance files (default: the current\n"
                      "                   directory); a solution file's own directory is searched next\n"
                      "  --log FILE       write the log to FILE (Windows-1252, CR LF) instead of\n"
                      "                   standard output\n"
                      "  --help           show this text\n"
                      "  --version        show the version\n"
                      "\n"
                      "Exit status: 0 every line gave a result row; 1 a verdict or message was logged;\n"
                      "2 wrong usage; 3 the check ended with a failure; 130 interrupted.\n";

void WriteAll(int fd, const char *data, size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR)
        continue;
      ThrowWriteError(QStringLiteral("standard output"), errno);
    }
    data += put;
    size -= size_t(put);
  }
}

void WriteQuietly(int fd, const QByteArray &text) {
  try {
    WriteAll(fd, text.constData(), size_t(text.size()));
  } catch (const PlatformError &) {
    // Nowhere left to report it.
  }
}

QString CleanAbsolute(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

CliHost::CliHost(std::vector<TSolutionArg> files, QString instanceDir, int variant, std::optional<QString> logFile,
                 int outFd, int errFd, volatile std::sig_atomic_t *interrupted)
    : files_(std::move(files)), instanceDir_(std::move(instanceDir)), variant_(variant), logFile_(std::move(logFile)),
      outFd_(outFd), errFd_(errFd), interrupted_(interrupted), separator_(SystemDecimalSeparator()),
      caption_(QStringLiteral("&Check solution")), showProgress_(::isatty(errFd) == 1) {}

CliHost::~CliHost() { ClearProgress(); }

QString CliHost::SolutionDirectory() const {
  return files_.empty() ? instanceDir_ : files_[size_t(current_)].Directory;
}

QString CliHost::ProgramDirectory() const { return QDir::currentPath(); }

bool CliHost::EntrySelected(int k) const {
  current_ = k;
  return true;
}

void CliHost::AppendLine(const QString &line) {
  // UTF-8; a line of ASCII, as rows are, is copied byte for byte.
  const qsizetype base = out_.size();
  out_.resize(base + line.size() + 1);
  char *o = out_.data() + base;
  for (QChar c : line) {
    if (c.unicode() >= 0x80) {
      out_.resize(base);
      out_.append(line.toUtf8());
      out_.append('\n');
      o = nullptr;
      break;
    }
    *o++ = static_cast<char>(c.unicode());
  }
  if (o)
    *o = '\n';
  if (out_.size() >= (1 << 16))
    Flush();
}

void CliHost::Flush() {
  // What could not be written is dropped, so a second Flush() after a failure writes nothing.
  try {
    WriteAll(outFd_, out_.constData(), size_t(out_.size()));
  } catch (const PlatformError &) {
    out_.resize(0);
    throw;
  }
  out_.resize(0); // keeps the capacity
}

void CliHost::ProcessEvents() {
  if (!showProgress_ || (++eventCalls_ & 1023u) != 0)
    return;
  const int64_t now = NowMs();
  if (now - lastProgressMs_ < 200)
    return;
  lastProgressMs_ = now;
  const QByteArray text = QStringLiteral("\r\x1b[Kfile %1 of %2, %3 lines done")
                              .arg(current_ + 1)
                              .arg(files_.size())
                              .arg(linesDone_)
                              .toUtf8();
  WriteQuietly(errFd_, text);
  progressShown_ = true;
}

void CliHost::Outcome(const TLineOutcome &outcome) {
  if (outcome.Kind != OutcomeKind::Result && outcome.Kind != OutcomeKind::Failure)
    loggedMoreThanRows_ = true;
  if (outcome.Line > 0 && outcome.Kind != OutcomeKind::UnreadableLine)
    linesDone_ = outcome.Line;
}

void CliHost::ClearProgress() {
  if (progressShown_)
    WriteQuietly(errFd_, QByteArrayLiteral("\r\x1b[K"));
  progressShown_ = false;
}

int VarnoltCheckMain(const QStringList &args, int outFd, int errFd, volatile std::sig_atomic_t *interrupted) {
  auto usageError = [&](const QString &why) {
    WriteQuietly(errFd, (QStringLiteral("varnolt-check: ") + why + u'\n').toUtf8() + kUsage);
    return kExitUsage;
  };

  int variant = 1;
  QString instanceDir = QDir::currentPath();
  std::optional<QString> logFile;
  std::vector<TSolutionArg> files;
  bool optionsEnded = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    QString arg = args[i];
    if (optionsEnded || !arg.startsWith(u'-') || arg == u'-') {
      const QFileInfo info(arg);
      files.push_back({CleanAbsolute(info.path()), info.fileName()});
      continue;
    }
    if (arg == QLatin1String("--")) {
      optionsEnded = true;
      continue;
    }
    if (arg == QLatin1String("--help")) {
      WriteQuietly(outFd, kUsage);
      return kExitClean;
    }
    if (arg == QLatin1String("--version")) {
      WriteQuietly(outFd, "varnolt-check " VARNOLT_VERSION "\n");
      return kExitClean;
    }
    QString value;
    const qsizetype equals = arg.indexOf(u'=');
    if (equals > 0) {
      value = arg.mid(equals + 1);
      arg.truncate(equals);
    } else if (arg == QLatin1String("--variant") || arg == QLatin1String("--instances") ||
               arg == QLatin1String("--log")) {
      if (++i == args.size())
        return usageError(arg + QStringLiteral(" needs a value"));
      value = args[i];
    }
    if (arg == QLatin1String("--variant")) {
      const QString v = value.toUpper();
      if (v != u'A' && v != u'B')
        return usageError(QStringLiteral("--variant must be A or B, not \"%1\"").arg(value));
      variant = v == u'A' ? 0 : 1;
    } else if (arg == QLatin1String("--instances")) {
      if (value.isEmpty())
        return usageError(QStringLiteral("--instances needs a directory"));
      instanceDir = CleanAbsolute(value);
    } else if (arg == QLatin1String("--log")) {
      if (value.isEmpty())
        return usageError(QStringLiteral("--log needs a file name"));
      logFile = value;
    } else {
      return usageError(QStringLiteral("unknown option \"%1\"").arg(arg));
    }
  }
  if (files.empty())
    return usageError(QStringLiteral("no solution file given"));

  InitFormatSettings();
  CliHost host(std::move(files), instanceDir, variant, logFile, outFd, errFd, interrupted);
  TInstanceCache cache;
  try {
    ProcessFile(host, host, cache);
    host.Flush();
  } catch (const PlatformError &failure) {
    try {
      host.Flush();
    } catch (const PlatformError &) {
      // The first failure is the one reported.
    }
    host.ClearProgress();
    WriteQuietly(errFd, (QStringLiteral("varnolt-check: ") + ErrorBoxText(failure.Message()) + u'\n').toUtf8());
    return kExitFailure;
  }
  host.ClearProgress();
  if (interrupted && *interrupted)
    return kExitInterrupted;
  return host.LoggedMoreThanRows() ? kExitLogged : kExitClean;
}
