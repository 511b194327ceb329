// The shortest real writer against std::to_chars: any 8 bytes as a double,
// the two texts byte for byte (negative zero aside, which it writes "-0.0").
#include "FuzzSupport.h"
#include "utils/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  double value = 0;
  std::memcpy(&value, data, std::min(size, sizeof value));
  if (!std::isfinite(value) || value == 0)
    return 0;
  char expected[64];
  const char *expectedEnd = std::to_chars(expected, expected + sizeof expected, value).ptr;
  char written[kLongestShortestReal];
  const char *writtenEnd = PutShortestReal(written, value);
  const QByteArray want(expected, expectedEnd - expected);
  const QByteArray got(written, writtenEnd - written);
  FUZZ_CHECK(got == want, QString::fromLatin1(got + " instead of " + want));
  return 0;
}
