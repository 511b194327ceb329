// The vector exponential once more, built for the baseline processor only
// and under another name, so a test can hold it against the library's
// (which takes the AVX2 path where the processor has it).
#define VARNOLT_NO_WIDE_CLONES
#define ExpInPlace BaselineExpInPlace
#include "risk/VectorExp.cpp"
