// Several solution files checked at once, with the bytes of a check that
// takes them one after another.
//
// Every file is a run of its own on a worker thread, writing into its own
// queue. The instances read are shared by all; each worker keeps its own
// watch on their freshness, which every line asks for. The calling thread
// writes the queues out in file order: the first file's as it comes, each
// later one when all before it are done, outcome by outcome, the log file's
// lines first, so that a failure to write them ends the output where the
// one-by-one check would have. What the files not being written hold is
// bounded, each and all together; a worker then waits, so memory stays
// bounded however many files there are and however unequal. A stop or a
// failure ends the run where the one-by-one check would have ended it: what
// later files did is dropped.
#include "check/CheckRun.h"
#include "check/LogText.h"
#include "cli/Check.h"
#include "cli/CliHost.h"
#include "io/Descriptors.h"
#include "io/TextFiles.h"
#include "report/HtmlReport.h"
#include "utils/Failure.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// What one file not being written may hold before its worker waits, and
// what all of them together may hold.
constexpr qsizetype kQueueLimit = 1 << 18;
constexpr qsizetype kQueuesLimit = 1 << 20;

// One per solution file named, so kept small: its queue exists only while it holds something.
struct TJob {
  std::unique_ptr<TRendered> Pending; // submitted, not yet written
  qsizetype PendingSize() const { return Pending ? Pending->Size() : 0; }
  bool PendingEmpty() const { return !Pending || Pending->Empty(); }
  bool Done = false;
  std::optional<PlatformError> Failure;
  TRunTotals Totals;
  bool LoggedMoreThanRows = false;
  std::unique_ptr<HtmlReport> Report; // what the file's lines add to the report
  std::unique_ptr<Ranking> Ranked;    // and to the ranking
};

struct TShared {
  std::mutex Mutex;
  // The writer waits for the file it writes, the workers for room in their
  // queues; each is woken only for what it waits for.
  std::condition_variable FrontChanged, Drained;
  size_t Front = 0;     // the file the writer writes now
  qsizetype Queued = 0; // bytes all queues hold
  std::deque<TJob> Jobs;
  std::atomic<bool> Cancel{false};
  bool CountProgress = false; // for a progress line
  TProgressCounters Progress;
};

class TJobChannel final : public TOutputChannel {
public:
  TJobChannel(TShared &shared, size_t k) : shared_(shared), k_(k) {}
  void Submit(TRendered &batch) override {
    std::unique_lock lock(shared_.Mutex);
    TJob &job = shared_.Jobs[k_];
    // The file being written waits only for its own queue, the others for all of them.
    shared_.Drained.wait(lock, [&] {
      return shared_.Cancel ||
             (job.PendingSize() < kQueueLimit && (k_ == shared_.Front || shared_.Queued < kQueuesLimit));
    });
    if (!shared_.Cancel) {
      if (!job.Pending)
        job.Pending = std::make_unique<TRendered>();
      job.Pending->Append(batch);
      shared_.Queued += batch.Size();
      if (k_ == shared_.Front)
        shared_.FrontChanged.notify_one();
    }
    batch.Clear();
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
                  const std::atomic<bool> *stop) {
  TJobChannel channel(shared, k);
  const TSolutionArg &file = options.Files[k];
  std::optional<TProgress> progress;
  if (shared.CountProgress)
    progress.emplace(shared.Progress, RegularFileSize(JoinPath(file.Directory, file.Name)));
  else
    progress.emplace(-1, false, std::vector<TProgress::TFile>{});
  TOutputSink sink(options.Output, -1, -1, *progress);
  sink.UseChannel(&channel, options.LogFile.has_value());
  CliHost host({{OwnCopy(file.Directory), OwnCopy(file.Name), file.Given}}, options, sink, *progress, stop,
               &shared.Cancel);
  host.CheckingForWriter();
  std::optional<PlatformError> failure;
  try {
    ProcessFile(host, sink, cache);
    sink.Flush();
  } catch (const PlatformError &e) {
    failure = e;
    sink.Flush(); // the failure's own object or row
  }
  std::lock_guard lock(shared.Mutex);
  TJob &job = shared.Jobs[k];
  job.Done = true;
  job.Failure = failure;
  job.Totals = sink.Totals();
  job.LoggedMoreThanRows = sink.LoggedMoreThanRows();
  job.Report = sink.TakeReport();
  job.Ranked = sink.TakeRanking();
  if (k == shared.Front)
    shared.FrontChanged.notify_one();
}

// Where a failure to write the log file happened, for its failure object.
struct TLogFailure {
  QString Message, File, Path;
  int64_t Line = 0;
};

// Writes one batch of a file, outcome by outcome, the log file's lines first.
void WriteBatch(const TRendered &batch, std::optional<TextWriter> &log, TOutputSink &front) {
  size_t line = 0;
  qsizetype out = 0, err = 0;
  auto writeUpTo = [&](size_t lines, qsizetype outEnd, qsizetype errEnd) {
    for (; line < lines; ++line) {
      const qsizetype start = line == 0 ? 0 : batch.LogEnds[line - 1];
      log->WriteEncoded(QByteArrayView(batch.Log).sliced(start, batch.LogEnds[line] - start));
    }
    front.WriteRendered(QByteArrayView(batch.Out).sliced(out, outEnd - out),
                        QByteArrayView(batch.Err).sliced(err, errEnd - err));
    out = outEnd;
    err = errEnd;
  };
  for (const TRendered::TRecord &record : batch.Records) {
    try {
      writeUpTo(record.LogLinesEnd, record.OutEnd, record.ErrEnd);
    } catch (const PlatformError &failure) {
      throw TLogFailure{failure.Message(), batch.File, batch.Path, record.Line};
    }
  }
  writeUpTo(batch.LogEnds.size(), batch.Out.size(), batch.Err.size());
}

} // namespace

int RunParallelCheck(const TCheckOptions &options, int outFd, int errFd, const std::atomic<bool> *stop) {
  const size_t files = options.Files.size();
  const int64_t named = int64_t(files);
  // The whole run's side: the header, the summary, the log file, the failure.
  const bool terminal = ::isatty(errFd) == 1;
  TProgress progress(errFd, terminal, ProgressFilesOf(options.Files, terminal));
  TOutputSink front(options.Output, outFd, errFd, progress);
  DescribeRunInReport(front, options);
  TShared shared;
  shared.Jobs.resize(files);
  shared.CountProgress = progress.Enabled();
  progress.UseCounters(&shared.Progress);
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
  auto endWithFailure = [&](const QString &message, const QString &file = {}, const QString &path = {},
                            int64_t line = 0) {
    EndWithFailure(front, message, file, path, line);
    progress.Clear();
    WriteFailure(errFd, message);
    return kExitFailure;
  };

  std::optional<TReportFile> report;
  try {
    report.emplace(options.Output.Report);
  } catch (const PlatformError &failure) {
    front.BeginOutput();
    return endWithFailure(failure.Message());
  }

  std::optional<TextWriter> log;
  size_t reached = 0; // the files the writer has reached
  int status = kExitClean;
  try {
    front.BeginOutput();
    // As a run starts: the log file is created, then the header row goes to it or to standard output.
    if (options.LogFile) {
      log.emplace(*options.LogFile);
      log->HoldForStop();
      log->WriteLine(HeaderRow());
    } else if (!LeavesOutHeaderRow(options)) {
      front.LogLine(HeaderRow());
    }

    const size_t threads = std::min(files, size_t(options.Jobs));
    for (size_t t = 0; t < threads; ++t)
      workers.emplace_back([&] {
        TInstanceCache cache(store, true, TInstanceCache::kShortRunLookups);
        for (size_t k; (k = next++) < files && !shared.Cancel;)
          CheckOneFile(options, k, shared, cache, stop);
      });

    std::optional<PlatformError> failure;
    TRendered batch;
    for (size_t k = 0; k < files && !failure; ++k) {
      reached = k + 1;
      progress.EnteringFile();
      bool done = false;
      while (!done) {
        {
          std::unique_lock lock(shared.Mutex);
          TJob &job = shared.Jobs[k];
          shared.Front = k;
          const auto ready = [&] { return !job.PendingEmpty() || job.Done; };
          if (!progress.Enabled())
            shared.FrontChanged.wait(lock, ready);
          else if (!shared.FrontChanged.wait_for(lock, std::chrono::milliseconds(100), ready)) {
            lock.unlock();
            progress.Refresh(); // the other files go on meanwhile
            continue;
          }
          batch.Clear();
          if (job.Pending)
            std::swap(batch, *job.Pending);
          shared.Queued -= batch.Size();
          done = job.Done && job.PendingEmpty();
          if (done) {
            failure = job.Failure;
            front.Absorb(job.Totals, job.LoggedMoreThanRows);
            if (job.Report)
              front.Report()->Absorb(*job.Report);
            job.Report.reset();
            if (job.Ranked)
              front.Rank()->Absorb(*job.Ranked, uint32_t(k));
            job.Ranked.reset();
            job.Pending.reset(); // a finished file holds nothing
          }
          shared.Drained.notify_all();
        }
        WriteBatch(batch, log, front);
        batch.Clear();
        progress.Refresh();
      }
      // A stop ends the run with the file it reached, as in a check of one file after another.
      if (front.Totals().Stopped || (stop && stop->load()))
        break;
    }
    stopWorkers();

    if (failure) {
      log.reset(); // as a failing run closes it: what it holds is kept, a failure now is not reported
      front.EndShardAfterFailure();
      front.Flush();
      report->WriteQuietly(front, named);
      progress.Clear();
      WriteFailure(errFd, *failure);
      return kExitFailure;
    }
    if (log)
      log->Close();
    if (stop && stop->load())
      status = kExitInterrupted;
    else if (front.Totals().Failures > 0)
      status = kExitFailure;
    else if (front.LoggedMoreThanRows())
      status = kExitLogged;
  } catch (const TLogFailure &failure) {
    stopWorkers();
    log.reset();
    return endWithFailure(failure.Message, failure.File, failure.Path, failure.Line);
  } catch (const PlatformError &failure) {
    stopWorkers();
    log.reset();
    // As the one-by-one check does: the failure names the last file reached.
    if (reached == 0)
      return endWithFailure(failure.Message());
    const TSolutionArg &file = options.Files[reached - 1];
    return endWithFailure(failure.Message(), file.Name, JoinPath(file.Directory, file.Name));
  }
  return FinishRun(front, *report, options, status, errFd, progress);
}
