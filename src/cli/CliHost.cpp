#include "cli/CliHost.h"

#include "engine/CheckRun.h"
#include "engine/TextFiles.h"
#include "utils/Failure.h"
#include "utils/UtilsU.h"

#include <QDir>

#include <cerrno>
#include <chrono>
#include <unistd.h>

namespace {

constexpr int kExitClean = 0;
constexpr int kExitLogged = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 3;
constexpr int kExitInterrupted = 130;

const char kUsageLine[] = "usage: varnolt-check [--variant A|B] [--instances DIR] [--log FILE] SOLUTION_FILE...\n";
// A wrong command line gets what is wrong, the usage line and this, not the whole help.
const char kHelpHint[] = "Try 'varnolt-check --help'.\n";
// The rest of the help, after the usage line.
const char kUsage[] = "\n"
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

// Joined with the working directory as strings, so a name's bytes stay as they were given.
QString CleanAbsolute(const QString &path) {
  return QDir::cleanPath(path.startsWith(u'/') ? path : CurrentDirectory() + u'/' + path);
}

TSolutionArg SolutionArg(const QString &arg) {
  const qsizetype slash = arg.lastIndexOf(u'/');
  const QString dir = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : arg.left(slash);
  return {CleanAbsolute(dir), arg.mid(slash + 1)};
}

// UTF-8 for people to read: a byte of a name that is not UTF-8 shows as U+FFFD.
QByteArray ShownText(const QString &text) { return WithReplacementCharacters(text).toUtf8(); }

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

QString CliHost::ProgramDirectory() const { return CurrentDirectory(); }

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
      out_.append(ShownText(line));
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
                              .arg(SolutionLinesRead())
                              .toUtf8();
  WriteQuietly(errFd_, text);
  progressShown_ = true;
}

void CliHost::ClearProgress() {
  if (progressShown_)
    WriteQuietly(errFd_, QByteArrayLiteral("\r\x1b[K"));
  progressShown_ = false;
}

int VarnoltCheckMain(const QStringList &args, int outFd, int errFd, volatile std::sig_atomic_t *interrupted) {
  auto usageError = [&](const QString &why) {
    WriteQuietly(errFd, ShownText(QStringLiteral("varnolt-check: ") + why + u'\n') + kUsageLine + kHelpHint);
    return kExitUsage;
  };

  int variant = 1;
  QString instanceDir = CurrentDirectory();
  std::optional<QString> logFile;
  std::vector<TSolutionArg> files;
  bool optionsEnded = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    QString arg = args[i];
    if (optionsEnded || !arg.startsWith(u'-') || arg == u'-') {
      files.push_back(SolutionArg(arg));
      continue;
    }
    if (arg == QLatin1String("--")) {
      optionsEnded = true;
      continue;
    }
    QString value;
    const qsizetype equals = arg.indexOf(u'=');
    if (equals > 0) {
      value = arg.mid(equals + 1);
      arg.truncate(equals);
    }
    if (arg == QLatin1String("--help") || arg == QLatin1String("--version")) {
      if (equals > 0)
        return usageError(arg + QStringLiteral(" takes no value"));
      WriteQuietly(outFd, arg == QLatin1String("--help") ? QByteArray(kUsageLine) + kUsage
                                                         : QByteArray("varnolt-check " VARNOLT_VERSION "\n"));
      return kExitClean;
    }
    const bool takesValue =
        arg == QLatin1String("--variant") || arg == QLatin1String("--instances") || arg == QLatin1String("--log");
    if (takesValue && equals < 0) {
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
  try {
    ProcessFile(host);
    host.Flush();
  } catch (const PlatformError &failure) {
    try {
      host.Flush();
    } catch (const PlatformError &) {
      // The first failure is the one reported.
    }
    host.ClearProgress();
    WriteQuietly(errFd, ShownText(QStringLiteral("varnolt-check: ") + ErrorBoxText(failure.Message()) + u'\n'));
    return kExitFailure;
  }
  host.ClearProgress();
  if (interrupted && *interrupted)
    return kExitInterrupted;
  return MessagesLoggedByLastRun() > 0 ? kExitLogged : kExitClean;
}
