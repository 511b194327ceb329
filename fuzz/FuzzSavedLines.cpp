// JSON lines read back: any bytes as one line. What the reader takes as an
// outcome writes JSON that reads back to the same outcome, so writing it again
// gives the same bytes; nothing crashes, whatever the line holds.
#include "FuzzSupport.h"
#include "report/OutcomeJson.h"
#include "report/OutcomeReader.h"
#include "utils/JsonReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static JsonDocument document, again;
  static TSavedOutcome saved, savedAgain;
  QString why;
  qsizetype at = 0;
  if (!document.Parse(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)), why, at))
    return 0;
  FUZZ_CHECK(at >= 0, why);
  TSavedShard shard;
  TSavedTotals totals;
  ReadSavedShard(document.Root(), shard, why);
  ReadSavedSummary(document.Root(), totals, why);
  if (!saved.Read(document.Root(), why))
    return 0;
  QByteArray written;
  AppendOutcomeJson(written, saved.Outcome, saved.Risk());
  FUZZ_CHECK(written.endsWith('\n'), QString::fromUtf8(written));
  const QByteArray line = written.chopped(1);
  FUZZ_CHECK(again.Parse(line, why, at), why + QStringLiteral(" in ") + QString::fromUtf8(line));
  FUZZ_CHECK(savedAgain.Read(again.Root(), why), why + QStringLiteral(" in ") + QString::fromUtf8(line));
  QByteArray rewritten;
  AppendOutcomeJson(rewritten, savedAgain.Outcome, savedAgain.Risk());
  FUZZ_CHECK(rewritten == written, QString::fromUtf8(rewritten + " instead of " + written));
  return 0;
}
