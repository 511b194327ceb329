#include "utils/NumberFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

void Verify(double value, const char *expected, QChar separator = u'.') {
  EXPECT_EQ(FormatReal(value, separator).toStdString(), expected) << "value " << value;
}

TEST(FormatReal, DesignExamples) {
  Verify(0, "0");
  Verify(480, "480");
  Verify(12.5, "12.5");
  Verify(1.0 / 3, "0.333333333333333");
  Verify(100.0 / 3, "33.3333333333333");
  Verify(0.0001, "0.0001");
  Verify(0.00001, "1E-5");
  Verify(0.00000015, "1.5E-7");
  Verify(1e14, "100000000000000");
  Verify(1e15, "1E15");
  Verify(123456789012345678.0, "1.23456789012346E17");
  Verify(1234567890123445.0, "1.23456789012345E15");
  Verify(-3.25, "-3.25");
}

TEST(FormatReal, EdgesOfPlainNotation) {
  Verify(-0.0, "0");
  Verify(0.00012345, "0.00012345");
  Verify(0.000099999, "9.9999E-5");
  Verify(0.00009999999999999999, "0.0001"); // rounds up into plain notation
  Verify(999999999999999.0, "999999999999999");
  Verify(999999999999999.5, "1E15");            // the carry adds a digit in front
  Verify(99999999999999.99, "100000000000000"); // 16th digit 8: rounds up through every 9
  Verify(1e21, "1E21");
  Verify(1.5e-300, "1.5E-300");
  Verify(-2.5e20, "-2.5E20");
  Verify(std::numeric_limits<double>::max(), "1.79769313486232E308");
  Verify(std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324");
  Verify(10, "10");
  Verify(100.5, "100.5");
}

TEST(FormatReal, FifteenDigitsFromTheSixteenthOfEighteen) {
  // 0.1 + 0.2 = 0.300000000000000044...: the 16th digit is 0.
  Verify(0.1 + 0.2, "0.3");
  // 2/3 = 0.666...: the 16th digit rounds up.
  Verify(2.0 / 3, "0.666666666666667");
  // Exactly representable: 1.0000000000000004440892... has 16th digit 4: truncated.
  Verify(1.0000000000000004, "1");
  // 18-digit rounding first: 0.1234567890123449999 rounds to ...345 at 18 digits, 16th digit 4... then 5
  Verify(0.12345678901234549, "0.123456789012345");
}

TEST(FormatReal, SeparatorOfTheCaller) {
  Verify(12.5, "12,5", u',');
  Verify(1.5e-7, "1,5E-7", u',');
  Verify(480, "480", u',');
}

TEST(AppendInteger, PlainDecimal) {
  QString out;
  AppendInteger(out, -2147483648LL);
  out += u' ';
  AppendInteger(out, 0);
  out += u' ';
  AppendInteger(out, 1234567);
  EXPECT_EQ(out.toStdString(), "-2147483648 0 1234567");
}

} // namespace
