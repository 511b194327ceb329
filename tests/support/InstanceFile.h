#pragma once

#include <QByteArray>

#include <initializer_list>

// The bytes of an instance file: its ten header lines (the OR count on line
// 4, the column titles on line 10), then one surgery line each, as given
// ("1\t4.5\t0.25\t20"). orCount is the fourth line's first field as it
// stands, so a test may make it unreadable.
inline QByteArray InstanceFile(const QByteArray &orCount, std::initializer_list<const char *> surgeries,
                               const QByteArray &name = "Instance") {
  QByteArray bytes = name + "\ncomment\ncomment\n" + orCount + "\tORs\n-\n-\n-\n-\n-\nnr\tmu\tsigma\tshift\n";
  for (const char *surgery : surgeries)
    bytes += QByteArray(surgery) + '\n';
  return bytes;
}
inline QByteArray InstanceFile(int ors, std::initializer_list<const char *> surgeries,
                               const QByteArray &name = "Instance") {
  return InstanceFile(QByteArray::number(ors), surgeries, name);
}
