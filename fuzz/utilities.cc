// Runs the text and number conversions and the buffer editing operations over
// arbitrary bytes, checking each against a plain restatement of its rule:
// comparisons with and without case, trimming, decimal and hexadecimal text
// both ways, and the CRC-32 against zlib's.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "primitives/byte_buffer.h"
#include "primitives/utilities.h"

namespace {

using namespace apkscan;

bool IsSpace(uint8_t b) { return (b >= 9 && b <= 13) || b == 32; }
int Fold(uint8_t b) { return (b >= 'a' && b <= 'z') ? b - 32 : b; }

std::string Trimmed(const std::string& s) {
  size_t end = s.size();
  while (end > 0 && IsSpace(static_cast<uint8_t>(s[end - 1]))) --end;
  size_t start = 0;
  while (start < end && IsSpace(static_cast<uint8_t>(s[start]))) ++start;
  return s.substr(start, end - start);
}

// A heap copy of exactly the bytes and a 0 byte, so that a read past the
// string's end is seen by AddressSanitizer.
char* Heap(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const int32_t n = static_cast<int32_t>(size);
  const size_t half = size / 2;
  const std::string a = input.substr(0, half), b = input.substr(half);

  // Comparisons.
  const int32_t diff = MemCompareNoCase(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                        static_cast<int32_t>(b.size()));
  bool equal = a.size() == b.size();
  for (size_t i = 0; equal && i < a.size(); ++i) equal = Fold(a[i]) == Fold(b[i]);
  if ((diff == 0) != equal) std::abort();
  if (MemCompareNoCase(data, n, data, n) != 0) std::abort();
  char* ca = Heap(a);
  char* cb = Heap(b);
  const int32_t count = size > 0 ? static_cast<int32_t>(data[0] % 40) - 1 : -1;
  const int32_t r = StrCaseCompareN(ca, count, cb);
  {
    // The rule: the first `count` bytes of a (up to its NUL) against b, which
    // must end right after them.
    const std::string sa(ca), sb(cb);
    const size_t take = count < 0 ? sa.size() : std::min(sa.size(), static_cast<size_t>(count));
    bool same = (count == 0) || (count < 0 && sa.empty());
    if (!same && sb.size() == take) {
      same = true;
      for (size_t i = 0; i < take && same; ++i) same = Fold(sa[i]) == Fold(sb[i]);
    }
    if ((r == 0) != same) std::abort();
  }
  if (StrCaseCompareN(ca, -1, ca) != 0) std::abort();

  // Trimming, in place and in a buffer whose storage is exactly the input.
  char* trimmed = Heap(a);
  if (StrTrim(trimmed) != trimmed || Trimmed(std::string(ca)) != trimmed) std::abort();
  ByteBuffer buffer;
  if (ByteBuffer_Init(&buffer, n) == kByteBufferOk) {
    if (n > 0) std::memcpy(buffer.data, data, size);
    buffer.length = n;
    if (ByteBuffer_Trim(&buffer) == kByteBufferOk && n > 0) {
      if (std::string(buffer.data, buffer.data + buffer.length) != Trimmed(input)) std::abort();
      if (buffer.data[buffer.length] != 0) std::abort();
    }
    ByteBuffer_Append(&buffer, buffer.data, buffer.length);
    ByteBuffer_AppendString(&buffer, cb);
    if (ByteBuffer_CompareNoCase(&buffer, buffer.data, buffer.length) != 0) std::abort();
    char out[64];
    const int32_t copied = ByteBuffer_CopyOut(&buffer, out, sizeof(out));
    if (copied != 0 && (copied != buffer.length || out[copied] != 0)) std::abort();
    std::free(ByteBuffer_Dup(&buffer));
    ByteBuffer_ToUInt(&buffer);
    ByteBuffer_Assign(&buffer, buffer.data + buffer.length / 2, buffer.length - buffer.length / 2);
    ByteBuffer_CString(&buffer);
    ByteBuffer_Free(&buffer);
  }

  // Numbers: decimal and hexadecimal text of the leading word, both ways.
  uint32_t value = 0;
  for (size_t i = 0; i < 4 && i < size; ++i) value |= static_cast<uint32_t>(data[i]) << (8 * i);
  char text[16];
  const int32_t digits = UIntToDecimal(text, sizeof(text), value);
  ByteBuffer decimal = {};
  ByteBuffer_Append(&decimal, text, digits);
  if (ByteBuffer_ToUInt(&decimal) != value) std::abort();
  ByteBuffer_Free(&decimal);
  const int32_t width = size > 4 ? static_cast<int32_t>(data[4] % 12) : 8;
  std::memset(text, '#', sizeof(text));
  const int32_t used = UIntToHexFixed(text, width, value);
  if (used != 0) {
    const uint32_t mask = used >= 8 ? 0xFFFFFFFFu : (1u << (4 * used)) - 1;
    if (HexToUInt(text) != (value & mask) || text[used] != '\0') std::abort();
  }
  HexToUInt(ca);
  std::free(MemDupZ(data, n));

  // The CRC-32 agrees with zlib's.
  static uint32_t table[256];
  static bool built = false;
  if (!built) {
    Crc32BuildTable(table);
    built = true;
  }
  const uint32_t crc = Crc32(data, n, table);
  const uint32_t expected = size == 0 ? 0 : static_cast<uint32_t>(crc32(0L, data, static_cast<uInt>(size)));
  if (crc != expected) std::abort();
  if (Crc32(ca, -1, table) != static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(ca),
                                                          static_cast<uInt>(std::strlen(ca))))) {
    std::abort();
  }

  std::free(ca);
  std::free(cb);
  std::free(trimmed);
  return 0;
}
