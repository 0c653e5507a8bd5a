// The UTF-16LE to UTF-8 converter and the string pool of a document: strings
// decoded on first use and cached, with the surrogate check of any string in
// constant time.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "package/manifest/binary_xml.h"
#include "package/manifest/binary_xml_internal.h"
#include "package/manifest/xml_layout.h"
#include "primitives/byte_reader.h"

namespace apkscan {
namespace {

using xml_layout::PoolString;

bool IsHigh(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool IsSurrogate(uint32_t u) { return u - 0xD800u < 0x800u; }

// The string data of a pool as a reader over its copy.
ByteReader DataOf(const XmlStringPool* pool) {
  ByteReader data;
  ByteReader_Init(&data, pool->data, pool->dataSize);
  return data;
}

}  // namespace

namespace {

// The conversion of every string decode, over a reader whose span is the
// units (an odd last byte is no unit and is left alone): each unit is read
// through the reader, so no read leaves the span whatever the caller's count.
// The ranges are tested from the most common: below 0x80, below 0x800, then
// no surrogate (the surrogates all lie above 0x800); the comparisons are on
// 32-bit values, which keeps them cheap to decode in this hot loop.
int ConvertUnits(char* dst, const ByteReader* units) {
  size_t written = 0;
  auto put = [&](uint32_t byte) {
    if (dst != nullptr) dst[written] = static_cast<char>(byte);
    ++written;
  };
  ByteReader cursor = *units;
  for (uint16_t unit; ByteReader_ReadLe16(&cursor, &unit);) {
    const uint32_t u = unit;
    if (u < 0x80) {
      put(u);
    } else if (u < 0x800) {
      put(0xC0 | u >> 6);
      put(0x80 | (u & 0x3F));
    } else if (!IsSurrogate(u)) {
      put(0xE0 | u >> 12);
      put(0x80 | (u >> 6 & 0x3F));
      put(0x80 | (u & 0x3F));
    } else if (IsLow(u)) {
      return -1;
    } else {
      uint16_t next;
      if (!ByteReader_ReadLe16(&cursor, &next) || !IsLow(next)) return -1;
      const uint32_t cp = 0x10000 + ((u & 0x3FF) << 10) + (next & 0x3FFu);
      put(0xF0 | cp >> 18);
      put(0x80 | (cp >> 12 & 0x3F));
      put(0x80 | (cp >> 6 & 0x3F));
      put(0x80 | (cp & 0x3F));
    }
    if (written > INT_MAX - 5) return -1;
  }
  put(0);
  return static_cast<int>(written);
}

}  // namespace

int Utf16leToUtf8(char* dst, const uint8_t* src, size_t count) {
  // A count of more units than bytes can be addressed describes no array.
  if (count > SIZE_MAX / PoolString::kUnitSize) return -1;
  ByteReader units;
  ByteReader_Init(&units, src, count * PoolString::kUnitSize);
  return ConvertUnits(dst, &units);
}

namespace {

// Surrogate checks of the string data in constant time per string.
//
// A string's units sit at every second byte from its start, which may be odd,
// so the data holds two interleaved unit sequences; position b names the unit
// at bytes b and b + 1. A string whose units lie at s, s + 2, ..., e - 2 is
// well-formed exactly when its first unit is no low surrogate, its last no
// high surrogate, and no unit between is misplaced: a high surrogate not
// followed by a low one, or a low surrogate not preceded by a high one (at
// the two ends these coincide with the first two conditions). faults[b + 2]
// counts the misplaced units at b, b - 2, ..., so the count inside a string
// is faults[e] - faults[s]. Without it each lookup would scan the whole
// string, and a hostile pool that points many indices at long strings which
// never decode would cost the length of the string for every one.
bool BuildSurrogateFaults(XmlStringPool* pool) {
  const ByteReader data = DataOf(pool);
  const size_t size = data.size;
  if (size > SIZE_MAX / sizeof(uint32_t) - 2) return false;
  uint32_t* faults = static_cast<uint32_t*>(malloc((size + 2) * sizeof(uint32_t)));
  if (faults == nullptr) return false;
  faults[0] = 0;
  faults[1] = 0;
  // Once per document, over every byte of the pool's own copy.
  constexpr size_t kUnit = PoolString::kUnitSize;
  for (size_t b = 0; b < size; ++b) {
    bool misplaced = false;
    uint16_t u;
    uint16_t other;
    if (ByteReader_Le16At(&data, b, &u)) {
      if (IsHigh(u)) {
        misplaced = !ByteReader_Le16At(&data, b + kUnit, &other) || !IsLow(other);
      } else if (IsLow(u)) {
        misplaced = b < kUnit || !ByteReader_Le16At(&data, b - kUnit, &other) || !IsHigh(other);
      }
    }
    faults[b + 2] = faults[b] + (misplaced ? 1 : 0);
  }
  pool->faults = faults;
  return true;
}

// Whether the code units of `units`, a reader over a string's units at byte
// offset `start` of the string data, convert without a surrogate error.
bool UnitsConvert(XmlStringPool* pool, const ByteReader* units, size_t start) {
  if (units->size == 0) return true;
  if (pool->faults == nullptr && !BuildSurrogateFaults(pool)) {
    return ConvertUnits(nullptr, units) >= 0;
  }
  uint16_t first, last;
  if (!ByteReader_Le16At(units, 0, &first) ||
      !ByteReader_Le16At(units, units->size - PoolString::kUnitSize, &last) || IsLow(first) ||
      IsHigh(last)) {
    return false;
  }
  return pool->faults[start + units->size] == pool->faults[start];
}

}  // namespace

bool XmlStringPool_Fill(XmlStringPool* pool, const ByteReader* offsets, uint32_t count,
                        const uint8_t* data, uint32_t dataSize) {
  pool->count = count;
  pool->dataSize = dataSize;
  bool ok = true;
  if (count > 0) {
    pool->offsets = static_cast<uint32_t*>(malloc(size_t{count} * sizeof(uint32_t)));
    pool->cache = static_cast<char**>(calloc(count, sizeof(char*)));
    ok = pool->offsets != nullptr && pool->cache != nullptr;
    ByteReader table = *offsets;
    for (uint32_t i = 0; ok && i < count; ++i) {
      ok = ByteReader_ReadLe32(&table, &pool->offsets[i]);
    }
  }
  if (ok && dataSize > 0) {
    pool->data = static_cast<uint8_t*>(malloc(dataSize));
    ok = pool->data != nullptr;
    if (ok) memcpy(pool->data, data, dataSize);
  }
  if (!ok) XmlStringPool_Free(pool);
  return ok;
}

void XmlStringPool_Free(XmlStringPool* pool) {
  if (pool->cache != nullptr) {
    for (uint32_t i = 0; i < pool->count; ++i) free(pool->cache[i]);
  }
  free(pool->cache);
  free(pool->faults);
  free(pool->offsets);
  free(pool->data);
  memset(pool, 0, sizeof(*pool));
}

const char* XmlStringPool_Get(XmlStringPool* pool, uint32_t index) {
  if (pool == nullptr || index >= pool->count) return kXmlEmptyString;
  if (pool->cache[index] != nullptr) return pool->cache[index];
  // The unit count and the units must both lie inside the string data.
  ByteReader data = DataOf(pool);
  uint16_t count;
  ByteReader units;
  if (!ByteReader_Seek(&data, pool->offsets[index]) || !ByteReader_ReadLe16(&data, &count)) {
    return kXmlEmptyString;
  }
  const size_t start = data.offset;
  if (!ByteReader_ReadArray(&data, count, PoolString::kUnitSize, &units) ||
      !UnitsConvert(pool, &units, start)) {
    return kXmlEmptyString;
  }
  // Every reader takes the string as zero-terminated text and never sees past
  // a zero code unit, so only the units before the first one are kept. The
  // cache holds one entry per index, and a hostile pool may point many
  // indices at one long string that prints as nothing. A zero unit is no
  // surrogate, so the kept units of a valid string are valid too.
  ByteReader scan = units;
  size_t kept = 0;
  for (uint16_t u; ByteReader_ReadLe16(&scan, &u) && u != 0;) ++kept;
  ByteReader text;
  if (!ByteReader_SubAt(&units, 0, kept * PoolString::kUnitSize, &text)) return kXmlEmptyString;
  // One pass into room for the longest text the units can give: at most 3
  // bytes a unit (4 for the two units of a pair) and the zero; then the block
  // is fitted to the text.
  char* s = static_cast<char*>(malloc(text.size / PoolString::kUnitSize * 3 + 1));
  if (s == nullptr) return kXmlEmptyString;
  const int size = ConvertUnits(s, &text);
  if (size < 0) {
    free(s);
    return kXmlEmptyString;
  }
  if (char* fitted = static_cast<char*>(realloc(s, static_cast<size_t>(size)))) s = fitted;
  pool->cache[index] = s;
  return s;
}

}  // namespace apkscan
