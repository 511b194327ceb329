// Several solution files checked at once, with the bytes of a check that
// takes them one after another.
//
// Every file is a run of its own on a worker thread, writing into its own
// queue. The instances read are shared by all; each worker keeps its own
// watch on their freshness, which every line asks for. The calling thread writes the
// queues out in file order: the first file's as it comes, each later one
// when all before it are done. A queue that is not being written holds at
// most a bounded number of bytes; its worker then waits, so memory stays
// bounded however unequal the files are. A stop or a failure ends the run
// where the one-by-one check would have ended it: what later files did is
// dropped.
#include "cli/CliHost.h"
#include "report/HtmlReport.h"

#include "check/CheckRun.h"
#include "check/LogText.h"
#include "io/TextFiles.h"
#include "utils/Failure.h"

#include <QDir>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// What a file not yet being written may hold before its worker waits.
constexpr qsizetype kQueueLimit = 1 << 20;

struct TJob {
  QByteArray Out, Err, Log; // submitted, not yet written
  bool Done = false;
  std::optional<PlatformError> Failure;
  TRunTotals Totals;
  bool LoggedMoreThanRows = false;
  std::unique_ptr<HtmlReport> Report; // what the file's lines add to the report
  qsizetype Pending() const { return Out.size() + Err.size() + Log.size(); }
};

struct TShared {
  std::mutex Mutex;
  // The writer waits for the file it writes, the workers for room in their
  // queues; each is woken only for what it waits for.
  std::condition_variable FrontChanged, Drained;
  size_t Front = 0; // the file the writer writes now
  std::deque<TJob> Jobs;
  std::atomic<bool> Cancel{false};
};

class TJobChannel final : public TOutputChannel {
public:
  TJobChannel(TShared &shared, size_t k) : shared_(shared), k_(k) {}
  void Submit(QByteArray &out, QByteArray &err, QByteArray &log) override {
    std::unique_lock lock(shared_.Mutex);
    TJob &job = shared_.Jobs[k_];
    shared_.Drained.wait(lock, [&] { return job.Pending() < kQueueLimit || shared_.Cancel; });
    if (!shared_.Cancel) {
      job.Out.append(out);
      job.Err.append(err);
      job.Log.append(log);
      if (k_ == shared_.Front)
        shared_.FrontChanged.notify_one();
    }
    out.resize(0);
    err.resize(0);
    log.resize(0);
  }

private:
  TShared &shared_;
  size_t k_;
};

// A copy with characters of its own: the host hands its names out for
// every line, and copies sharing one count of references with another
// thread's would send it back and forth between the processors each time.
QString OwnCopy(const QString &s) { return QString(s.constData(), s.size()); }

void CheckOneFile(const TCheckOptions &options, size_t k, TShared &shared, TInstanceCache &cache,
                  volatile std::sig_atomic_t *interrupted) {
  TJobChannel channel(shared, k);
  const TSolutionArg &file = options.Files[k];
  CliHost host({{OwnCopy(file.Directory), OwnCopy(file.Name)}}, OwnCopy(options.InstanceDir), options.Variant,
               options.LogFile, options.Output, -1, -1, interrupted);
  host.UseChannel(&channel, &shared.Cancel);
  std::optional<PlatformError> failure;
  try {
    ProcessFile(host, host, cache);
    host.Flush();
  } catch (const PlatformError &e) {
    failure = e;
    host.Flush(); // the failure's own object or row
  }
  std::lock_guard lock(shared.Mutex);
  TJob &job = shared.Jobs[k];
  job.Done = true;
  job.Failure = failure;
  job.Totals = host.Totals();
  job.LoggedMoreThanRows = host.LoggedMoreThanRows();
  job.Report = host.TakeReport();
  if (k == shared.Front)
    shared.FrontChanged.notify_one();
}

} // namespace

int RunParallelCheck(TCheckOptions options, int outFd, int errFd, volatile std::sig_atomic_t *interrupted) {
  const size_t files = options.Files.size();
  // The whole run's side: the header, the summary, the log file, the failure.
  CliHost front(options.Files, options.InstanceDir, options.Variant, options.LogFile, options.Output, outFd, errFd,
                interrupted);
  TShared shared;
  shared.Jobs.resize(files);
  const auto store = std::make_shared<TInstanceStore>();
  std::vector<std::thread> workers;
  std::atomic<size_t> next{0};

  auto stopWorkers = [&] {
    {
      std::lock_guard lock(shared.Mutex);
      shared.Cancel = true;
      shared.Drained.notify_all();
    }
    for (std::thread &t : workers)
      t.join();
    workers.clear();
  };

  std::optional<TextWriter> log;
  int status = kExitClean;
  try {
    front.BeginOutput();
    // As a run starts: the log file is created, then the header row goes to it or to standard output.
    if (options.LogFile)
      log.emplace(*options.LogFile);
    if (log)
      log->WriteLine(HeaderRow());
    else if (options.Output.Format == TOutputFormat::Text)
      front.AppendLine(HeaderRow());

    const size_t threads = std::min(files, size_t(options.Jobs));
    for (size_t t = 0; t < threads; ++t)
      workers.emplace_back([&] {
        TInstanceCache cache(store, true, TInstanceCache::kShortRunLookups);
        for (size_t k; (k = next++) < files && !shared.Cancel;)
          CheckOneFile(options, k, shared, cache, interrupted);
      });

    std::optional<PlatformError> failure;
    QByteArray out, err, logBytes;
    for (size_t k = 0; k < files && !failure; ++k) {
      bool done = false;
      while (!done) {
        {
          std::unique_lock lock(shared.Mutex);
          TJob &job = shared.Jobs[k];
          shared.Front = k;
          shared.FrontChanged.wait(lock, [&] { return job.Pending() > 0 || job.Done; });
          out.swap(job.Out);
          err.swap(job.Err);
          logBytes.swap(job.Log);
          done = job.Done && job.Pending() == 0;
          if (done) {
            failure = job.Failure;
            front.Absorb(job.Totals, job.LoggedMoreThanRows);
            if (job.Report)
              front.Report()->Absorb(*job.Report);
            job.Report.reset();
          }
          shared.Drained.notify_all();
        }
        if (log && !logBytes.isEmpty())
          log->WriteEncoded(logBytes);
        front.WriteRendered(out, err);
        out.resize(0);
        err.resize(0);
        logBytes.resize(0);
      }
      // A stop ends the run with the file it reached, as in a check of one file after another.
      if (front.Totals().Stopped || (interrupted && *interrupted))
        break;
    }
    stopWorkers();

    if (failure) {
      log.reset(); // as a failing run closes it: what it holds is kept, a failure now is not reported
      front.Flush();
      front.ClearProgress();
      try {
        front.WriteReport(kExitFailure);
      } catch (const PlatformError &) {
        // The run's own failure is the one reported.
      }
      WriteFailure(errFd, *failure);
      return kExitFailure;
    }
    if (log)
      log->Close();
    if (interrupted && *interrupted)
      status = kExitInterrupted;
    else if (front.LoggedMoreThanRows())
      status = kExitLogged;
    front.EndOutput(status);
    front.Flush();
    front.WriteReport(status);
  } catch (const PlatformError &failure) {
    stopWorkers();
    // As the one-by-one check does: the failure reaches the output, then standard error.
    TLineOutcome o;
    o.Kind = OutcomeKind::Failure;
    o.Message = failure.Message();
    front.Outcome(o);
    try {
      front.Flush();
      front.WriteReport(kExitFailure);
    } catch (const PlatformError &) {
      // The first failure is the one reported.
    }
    front.ClearProgress();
    WriteFailure(errFd, failure);
    return kExitFailure;
  }
  front.ClearProgress();
  return status;
}
