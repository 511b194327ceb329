// What reading shards' JSON lines costs the merge, without anything after:
// each line read, parsed and taken back into its outcome, as the merge
// reads it. bench/merge_bench.py sets the whole merge beside it.
//
// usage: varnolt_mergebench REPEATS FILE...
// Prints the fastest of REPEATS passes over all the files, in seconds, and
// the lines read.
#include "io/TextFiles.h"
#include "report/OutcomeReader.h"
#include "utils/Failure.h"
#include "utils/JsonReader.h"

#include <QStringList>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: varnolt_mergebench REPEATS FILE...\n");
    return 2;
  }
  const int repeats = std::atoi(argv[1]);
  QStringList files;
  for (int k = 2; k < argc; ++k)
    files.append(DecodeFileName(QByteArrayView(argv[k])));
  double best = 1e300;
  int64_t lines = 0;
  TSavedOutcome saved;
  JsonDocument document;
  QString why;
  for (int r = 0; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    lines = 0;
    try {
      for (const QString &file : files) {
        ByteLineReader reader(file);
        QByteArrayView line;
        bool ended = false;
        while (reader.ReadLine(line, ended)) {
          qsizetype at = 0;
          if (!document.Parse(line, why, at)) {
            std::fprintf(stderr, "%s: line %lld is not JSON\n", qPrintable(file), static_cast<long long>(lines + 1));
            return 1;
          }
          const JsonValue &value = document.Root();
          const QString kind = SavedKind(value);
          if (kind != u"shard" && kind != u"summary" && !saved.Read(value, why)) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(file), qPrintable(why));
            return 1;
          }
          ++lines;
        }
      }
    } catch (const PlatformError &failure) {
      std::fprintf(stderr, "%s\n", qPrintable(failure.Message()));
      return 1;
    }
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::printf("%.6f %lld\n", best, static_cast<long long>(lines));
  return 0;
}
