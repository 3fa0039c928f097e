// Decimal text of numbers, for numbered file names and on-screen text.
#include <cstdint>

#include "files/files_local.h"
#include "files/kfiles.h"

namespace kx {

int FloatToIntText(char* destination, float value) {
  int32_t whole = TruncateToInt(value);
  uint32_t magnitude = whole < 0 ? 0u - static_cast<uint32_t>(whole) : static_cast<uint32_t>(whole);
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  int length = 0;
  if (value < 0.0f) destination[length++] = '-';
  while (count > 0) destination[length++] = digits[--count];
  destination[length] = 0;
  return length;
}

}  // namespace kx
