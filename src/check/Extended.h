#pragma once

#include "utils/Failure.h"

#include <cfloat>
#include <cmath>

// Durations and sums are computed with a 64-bit significand and rounded to
// a 64-bit real only when stored.
static_assert(LDBL_MANT_DIG == 64, "extended precision needs a 64-bit long double significand");

using Extended = long double;

// Rounds to a 64-bit real; a result beyond its range is the overflow failure.
inline double StoreReal(Extended x) {
  const double stored = static_cast<double>(x);
  if (std::isinf(stored) || std::isnan(stored))
    ThrowFloatOverflow();
  return stored;
}
