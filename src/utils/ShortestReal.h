#pragma once

// The shortest text that reads back as the same double, written exactly as
// std::to_chars(first, last, Value) writes it, only faster: the fewest
// significant digits, of those the one nearest the value (an even last digit
// on a tie); plain notation when it is not longer than scientific ("1e+21",
// "1.5e-07"), and then the exact integer for values of 2^53 and above.

inline constexpr int kLongestShortestRealText = 24; // "-2.2250738585072014e-308"

// Writes the text at o and returns its end; negative zero is "-0". The whole
// room may be written, past the end too.
// REQUIRES: Value is finite; room for kLongestShortestRealText characters at o
char *WriteShortestReal(char *o, double Value);
