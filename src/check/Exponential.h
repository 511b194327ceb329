#pragma once

// The exponential of x, correctly rounded to nearest with a 64-bit
// significand, whatever the C library's expl gives: an evaluation in pairs of
// extended reals, with MPFR for the rare argument whose rounding that cannot
// decide and for the edges of the range.
long double ExpRoundedToNearest(long double x);

// The same from MPFR alone, the reference the tests compare with.
long double ExpRoundedByMpfr(long double x);
