// The expected duration's exponential against MPFR at four times the
// precision, rounded once to 64 bits: the two must agree for every argument.
#include "FuzzSupport.h"
#include "check/Exponential.h"
#include "check/Instance.h"

#include <mpfr.h>

#include <cmath>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  long double x = 0;
  std::memcpy(&x, data, std::min(size, size_t(10)));
  if (!std::isfinite(x))
    return 0;
  mpfr_t wide;
  mpfr_init2(wide, 256);
  mpfr_set_ld(wide, x, MPFR_RNDN);
  mpfr_exp(wide, wide, MPFR_RNDN);
  const long double expected = mpfr_get_ld(wide, MPFR_RNDN);
  mpfr_clear(wide);
  const long double got = ExpRoundedToNearest(x);
  FUZZ_CHECK(got == expected || (std::isnan(got) && std::isnan(expected)), QString::number(double(x), 'g', 21));
  return 0;
}
