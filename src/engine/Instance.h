#pragma once

#include "engine/TextFiles.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// exp(P1 + P2*P2/2) + P3 in extended precision, rounded once when stored;
// throws the overflow failure beyond the range of a 64-bit real.
double ExpectedDuration(double P1, double P2, double P3);

// What one instance file says, in the order the two passes meet it.
struct TInstanceData {
  bool ORCountReadable = false;
  int32_t NumORs = 0;

  enum class Kind : int32_t { Surgery, Unreadable, MissingField, Overflow };
  struct Line {
    Kind What;
    int32_t SurgNum; // Surgery
    double Duration; // Surgery
    int32_t Aux;     // Unreadable: index into Texts; MissingField: the missing index
  };
  // The surgery lines from line 11 on; a MissingField or Overflow line ends them.
  std::vector<Line> Lines;
  std::vector<QString> Texts;

  size_t Footprint() const;
};

// Reads the instance afresh: both passes, nothing reported yet.
std::shared_ptr<const TInstanceData> ReadInstance(const QString &path);

// ReadInstance(), or what it gave before for the same unchanged file.
std::shared_ptr<const TInstanceData> CachedInstance(const QString &path, const TFileStamp &stamp);
void ClearInstanceCache();
