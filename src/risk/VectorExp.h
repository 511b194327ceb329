#pragma once

#include <span>

// The exponentials of the Monte Carlo samples, over arrays and four lanes at
// a time: one AVX2 register where the processor has it, two SSE2 ones
// elsewhere, with the same operations in the same order, so the bits never
// depend on the machine (nor on the C library's version). Several times the
// speed of the scalar std::exp, to within 1.5 units in the last place.
// Arguments beyond +-700 (where the result's exponent could not be set
// directly), NaN and the infinities go to std::exp.

// values[i] = exp(values[i]).
void ExpInPlace(std::span<double> values);
