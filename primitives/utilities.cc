/*
 * Provides independent helpers for comparing, trimming, converting and copying text, computing a
 * CRC-32 and calling the standard file and string functions with null checks. No state is kept
 * between calls; the one required order is that Crc32 gets a table already filled by
 * Crc32BuildTable. The caller owns what is handed out: memory from MemDupZ and files from the open
 * calls.
 */
#include "primitives/utilities.h"

#include <cstdlib>
#include <cstring>

namespace apkscan {
namespace {

// The folded value of a byte: 'a'..'z' as 'A'..'Z', any other as itself.
inline int32_t Fold(uint8_t b) { return (b >= 'a' && b <= 'z') ? b - ('a' - 'A') : b; }

inline bool IsSpace(uint8_t b) { return (b >= 9 && b <= 13) || b == 32; }

// Returns -1 for a non-digit, which HexToUInt uses as its stop signal.
inline int HexDigit(uint8_t b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  return -1;
}

constexpr uint32_t kCrc32Polynomial = 0xEDB88320u;  // 0x04C11DB7 reflected

}  // namespace

// A null pointer becomes length 0, so the loop never reads it. "ab" against "ABC" matches over two
// bytes and gives 2 - 3 = -1.
int32_t MemCompareNoCase(const void* a, int32_t lengthA, const void* b, int32_t lengthB) {
  if (a == nullptr || lengthA < 0) lengthA = 0;
  if (b == nullptr || lengthB < 0) lengthB = 0;
  const uint8_t* pa = static_cast<const uint8_t*>(a);
  const uint8_t* pb = static_cast<const uint8_t*>(b);
  const int32_t common = lengthA < lengthB ? lengthA : lengthB;
  for (int32_t i = 0; i < common; ++i) {
    const int32_t d = Fold(pa[i]) - Fold(pb[i]);
    if (d != 0) return d;
  }
  // Both lengths are in [0, INT32_MAX], so the difference cannot overflow.
  return lengthA - lengthB;
}

int32_t StrCaseCompareN(const char* a, int32_t n, const char* b) {
  if (n == 0 || a == b) return 0;
  if (a == nullptr) a = "";
  if (b == nullptr) b = "";
  // An empty a with negative n equals whatever b holds, even "x", so this must be decided before
  // the loop compares a's NUL with b.
  if (n < 0 && a[0] == '\0') return 0;
  const uint8_t* pa = reinterpret_cast<const uint8_t*>(a);
  const uint8_t* pb = reinterpret_cast<const uint8_t*>(b);
  // n < 0: up to a's NUL, which the loop meets before the count runs out.
  const uint64_t limit = n < 0 ? UINT64_MAX : static_cast<uint64_t>(n);
  uint64_t i = 0;
  // A NUL in just one string counts as a difference and ends the loop before anything beyond it is
  // read. With a = "abcdef" and n = 3, "ABC" gives 0, while "ABCD" leaves 'D' after the loop and
  // gives -68.
  for (; i < limit; ++i) {
    const int32_t ca = Fold(pa[i]);
    const int32_t cb = Fold(pb[i]);
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;  // both end at the same NUL
  }
  // The n bytes are equal and hold no NUL: equal only when b ends here.
  return -Fold(pb[i]);
}

// The end is trimmed first and then bounds the search for the start, so a string of only
// whitespace becomes empty. For two spaces, "ab" and one space, length drops to 4, start is 2 and
// two bytes move.
char* StrTrim(char* string) {
  if (string == nullptr) return nullptr;
  size_t length = std::strlen(string);
  while (length > 0 && IsSpace(static_cast<uint8_t>(string[length - 1]))) --length;
  size_t start = 0;
  while (start < length && IsSpace(static_cast<uint8_t>(string[start]))) ++start;
  // Source and destination can overlap, which memmove allows and memcpy does not.
  std::memmove(string, string + start, length - start);
  string[length - start] = '\0';
  return string;
}

int32_t UIntToDecimal(char* buffer, int32_t capacity, uint32_t value) {
  char digits[10];
  int32_t count = 0;
  // Digits come out lowest first and are reversed on copying. The body runs at least once, so 0
  // gives "0"; ten places hold the largest value, 4294967295.
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  // The strict comparison keeps a byte for the NUL: 120 needs a capacity of 4.
  if (buffer != nullptr && capacity > count) {
    for (int32_t i = 0; i < count; ++i) buffer[i] = digits[count - 1 - i];
    buffer[count] = '\0';
  }
  return count;
}

int32_t UIntToHexFixed(char* buffer, int32_t width, uint32_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  if (buffer == nullptr || width < 4) return 0;
  if (width > 8) width = 8;
  // Filling from the right drops the high digits: 0x12345 at width 4 gives "2345".
  for (int32_t i = width - 1; i >= 0; --i) {
    buffer[i] = kDigits[value & 15];
    value >>= 4;
  }
  buffer[width] = '\0';
  return width;
}

// No prefix is skipped, so "0x1F" stops at the x and gives 0. Nine digits push out the first:
// "123456789" gives 0x23456789.
uint32_t HexToUInt(const char* string) {
  if (string == nullptr) return 0;
  uint32_t value = 0;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(string);; ++p) {
    const int d = HexDigit(*p);
    if (d < 0) return value;
    value = value << 4 | static_cast<uint32_t>(d);
  }
}

char* MemDupZ(const void* bytes, int32_t n) {
  if (bytes == nullptr || n <= 0) return nullptr;
  // The length is widened before adding 1, so the largest int32_t does not overflow.
  char* copy = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, bytes, static_cast<size_t>(n));
  copy[n] = '\0';
  return copy;
}

void Crc32BuildTable(uint32_t table[256]) {
  if (table == nullptr) return;
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // Each step handles one bit, lowest first. Entry 128 shifts down to 1 in seven steps, and the
    // eighth turns it into the polynomial itself.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? kCrc32Polynomial ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
}

uint32_t Crc32(const void* bytes, int32_t length, const uint32_t table[256]) {
  if (bytes == nullptr || table == nullptr) return 0;
  size_t n;
  // The -1 case must be tested before the general check, which would reject it as negative.
  if (length == -1) {
    n = std::strlen(static_cast<const char*>(bytes));
  } else if (length <= 0) {
    return 0;
  } else {
    n = static_cast<size_t>(length);
  }
  if (n == 0) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

FILE* FileOpenRead(const char* path) { return path == nullptr ? nullptr : std::fopen(path, "rb"); }

FILE* FileOpenWrite(const char* path) { return path == nullptr ? nullptr : std::fopen(path, "wb"); }

// Counts whole items, not bytes: with size 4, count 10 and 22 bytes left, the result is 5. It
// cannot exceed count, so the cast loses nothing.
int32_t FileRead(void* destination, int32_t size, int32_t count, FILE* file) {
  if (destination == nullptr || file == nullptr || size < 0 || count < 0) return 0;
  return static_cast<int32_t>(
      std::fread(destination, static_cast<size_t>(size), static_cast<size_t>(count), file));
}

int32_t FileWrite(const void* source, int32_t size, int32_t count, FILE* file) {
  if (source == nullptr || file == nullptr || size < 0 || count < 0) return 0;
  return static_cast<int32_t>(
      std::fwrite(source, static_cast<size_t>(size), static_cast<size_t>(count), file));
}

// The stream must not be used again after this call, even when closing reports EOF.
int32_t FileClose(FILE* file) { return file == nullptr ? EOF : std::fclose(file); }

size_t StrLength(const char* string) { return string == nullptr ? 0 : std::strlen(string); }

// The destination needs room for the source and its NUL, and the two must not overlap.
char* StrCopy(char* destination, const char* source) {
  if (destination == nullptr || source == nullptr) return destination;
  return std::strcpy(destination, source);
}

// The destination must already hold a NUL-terminated string, with room after it for the source.
char* StrCat(char* destination, const char* source) {
  if (destination == nullptr || source == nullptr) return destination;
  return std::strcat(destination, source);
}

int32_t StrCompare(const char* a, const char* b) {
  return std::strcmp(a == nullptr ? "" : a, b == nullptr ? "" : b);
}

int32_t StrCompareN(const char* a, const char* b, int32_t count) {
  if (count <= 0) return 0;
  return std::strncmp(a == nullptr ? "" : a, b == nullptr ? "" : b, static_cast<size_t>(count));
}

// The result points into haystack and lives only as long as it does; an empty needle gives
// haystack itself.
const char* StrFind(const char* haystack, const char* needle) {
  if (haystack == nullptr || needle == nullptr) return nullptr;
  return std::strstr(haystack, needle);
}

}  // namespace apkscan
