#pragma once

// The ranking read back from JSON lines, for tests that compare ranks.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <vector>

// An instance's entries in rank order as "file:line rank class", the file
// without ".sol", from the ranking objects of JSON lines.
inline QStringList RankedEntries(const std::vector<QJsonObject> &rankings, const char *instance) {
  for (const QJsonObject &r : rankings) {
    if (r[u"instance"].toString() != QLatin1String(instance))
      continue;
    QStringList entries;
    for (const QJsonValue &e : r[u"entries"].toArray())
      entries.append(QStringLiteral("%1:%2 %3 %4")
                         .arg(e[u"file"].toString().chopped(4))
                         .arg(e[u"line"].toInteger())
                         .arg(e[u"rank"].toInteger())
                         .arg(e[u"class"].toString()));
    return entries;
  }
  return {u"no ranking of "_qs + QString::fromLatin1(instance)};
}
