#include "package/manifest/binary_xml.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "primitives/byte_reader.h"

namespace apkscan {
namespace {

// Chunk type words: the 16-bit chunk type in the low half, the 16-bit header
// size in the high half.
constexpr uint32_t kDocumentType = 0x00080003;
constexpr uint32_t kStringPoolType = 0x001C0001;
constexpr uint32_t kResourceMapType = 0x00080180;
constexpr uint32_t kStartNamespaceType = 0x00100100;
constexpr uint32_t kEndNamespaceType = 0x00100101;
constexpr uint32_t kStartElementType = 0x00100102;
constexpr uint32_t kEndElementType = 0x00100103;
constexpr uint32_t kTextType = 0x00100104;

// The document header (8 bytes) and the string pool header (28 bytes) are
// read as one fixed block of 36 bytes before the string offsets.
constexpr size_t kHeadersSize = 36;

// Fixed chunk sizes: every chunk advances the position by these amounts, not
// by its own size word.
constexpr size_t kNamespaceChunkSize = 24;
constexpr size_t kEndElementChunkSize = 24;
constexpr size_t kTextChunkSize = 28;
constexpr size_t kStartElementHeadSize = 36;
constexpr size_t kAttributeSize = 20;

// At most this many namespace bindings may be open at once; one more is an
// Error. Every tag and attribute prefix is looked up by walking the open
// bindings, so without a bound a hostile document costs time quadratic in its
// size. Real manifests open one to a few.
constexpr size_t kMaxOpenNamespaces = 1024;

// A text buffer never grows beyond this: the printed form of a hostile
// document grows with the square of its nesting depth, and no real manifest
// prints to anything near it.
constexpr size_t kTextBufferMaxCapacity = 64u << 20;

const char kEmpty[] = "";

void FreePool(XmlStringPool* pool) {
  if (pool->cache != nullptr) {
    for (uint32_t i = 0; i < pool->count; ++i) free(pool->cache[i]);
  }
  free(pool->cache);
  free(pool->faults);
  free(pool->offsets);
  free(pool->data);
  memset(pool, 0, sizeof(*pool));
}

// Grows a stack array of `T` so that one more element fits. false on an
// allocation failure (the array is then unchanged).
template <typename T>
bool ReserveOne(T** items, size_t count, size_t* capacity) {
  if (count < *capacity) return true;
  size_t grown = *capacity == 0 ? 8 : *capacity * 2;
  if (grown > SIZE_MAX / sizeof(T)) return false;
  void* p = realloc(*items, grown * sizeof(T));
  if (p == nullptr) return false;
  *items = static_cast<T*>(p);
  *capacity = grown;
  return true;
}

// The prefix bound to a namespace uri index: the oldest matching binding
// wins. The walk starts there and decodes only the prefix it returns, so a
// stack of bindings to one uri costs no memory for the prefixes that lose.
const char* PrefixOf(BinaryXmlParser* parser, uint32_t ns) {
  for (size_t i = 0; i < parser->namespaceCount; ++i) {
    const NamespaceBinding& b = parser->namespaces[i];
    if (b.uri == ns) return XmlStringPool_Get(&parser->pool, b.prefix);
  }
  return kEmpty;
}

const XmlAttribute* AttrAt(BinaryXmlParser* parser, uint32_t i) {
  if (parser == nullptr || parser->openTagCount == 0) return nullptr;
  const OpenTag& tag = parser->openTags[parser->openTagCount - 1];
  if (i >= tag.count) return nullptr;
  return &tag.attrs[i];
}

float FloatFromBits(uint32_t bits) {
  float f;
  memcpy(&f, &bits, sizeof(f));
  return f;
}

// Complex values (dimensions and fractions): the radix multipliers by their
// single-precision bit patterns, 2^-8, 2^-15, 2^-23 and 2^-31.
const uint32_t kRadixBits[4] = {0x3B800000u, 0x38000001u, 0x34000001u, 0x30000000u};
const char* const kDimensionUnits[16] = {"px", "dip", "sp", "pt", "in", "mm", "", "",
                                         "", "", "", "", "", "", "", ""};
const char* const kFractionUnits[16] = {"%", "%p", "", "", "", "", "", "",
                                        "", "", "", "", "", "", "", ""};

char* FormatComplex(uint32_t data, const char* const* units) {
  float value = static_cast<float>(data & 0xFFFFFF00u) * FloatFromBits(kRadixBits[(data >> 4) & 3]);
  char* out = static_cast<char*>(malloc(20));
  if (out != nullptr) snprintf(out, 20, "%f%s", static_cast<double>(value), units[data & 15]);
  return out;
}

char* Duplicate(const char* s) {
  size_t n = strlen(s) + 1;
  char* out = static_cast<char*>(malloc(n));
  if (out != nullptr) memcpy(out, s, n);
  return out;
}

}  // namespace

int Utf16leToUtf8(char* dst, const uint8_t* src, size_t count) {
  size_t written = 0;
  auto put = [&](uint32_t byte) {
    if (dst != nullptr) dst[written] = static_cast<char>(byte);
    ++written;
  };
  for (size_t i = 0; i < count; ++i) {
    uint32_t u = LoadLe16(src + 2 * i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= count) return -1;
      uint32_t next = LoadLe16(src + 2 * (i + 1));
      if (next < 0xDC00 || next > 0xDFFF) return -1;
      uint32_t cp = 0x10000 + ((u & 0x3FF) << 10) + (next & 0x3FF);
      put(0xF0 | cp >> 18);
      put(0x80 | (cp >> 12 & 0x3F));
      put(0x80 | (cp >> 6 & 0x3F));
      put(0x80 | (cp & 0x3F));
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return -1;
    } else if (u < 0x80) {
      put(u);
    } else if (u < 0x800) {
      put(0xC0 | u >> 6);
      put(0x80 | (u & 0x3F));
    } else {
      put(0xE0 | u >> 12);
      put(0x80 | (u >> 6 & 0x3F));
      put(0x80 | (u & 0x3F));
    }
    if (written > INT_MAX - 5) return -1;
  }
  put(0);
  return static_cast<int>(written);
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
bool IsHigh(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

bool BuildSurrogateFaults(XmlStringPool* pool) {
  const uint64_t size = pool->dataSize;
  uint32_t* faults = static_cast<uint32_t*>(malloc((size + 2) * sizeof(uint32_t)));
  if (faults == nullptr) return false;
  faults[0] = 0;
  faults[1] = 0;
  for (uint64_t b = 0; b < size; ++b) {
    bool misplaced = false;
    if (b + 2 <= size) {
      const uint32_t u = LoadLe16(pool->data + b);
      if (IsHigh(u)) {
        misplaced = b + 4 > size || !IsLow(LoadLe16(pool->data + b + 2));
      } else if (IsLow(u)) {
        misplaced = b < 2 || !IsHigh(LoadLe16(pool->data + b - 2));
      }
    }
    faults[b + 2] = faults[b] + (misplaced ? 1 : 0);
  }
  pool->faults = faults;
  return true;
}

// Whether the `units` code units at byte offset `start` of the string data,
// which lie inside it, convert without a surrogate error.
bool UnitsConvert(XmlStringPool* pool, uint64_t start, uint64_t units) {
  if (units == 0) return true;
  if (pool->faults == nullptr && !BuildSurrogateFaults(pool)) {
    return Utf16leToUtf8(nullptr, pool->data + start, units) >= 0;
  }
  const uint64_t end = start + 2 * units;
  if (IsLow(LoadLe16(pool->data + start)) || IsHigh(LoadLe16(pool->data + end - 2))) return false;
  return pool->faults[end] == pool->faults[start];
}

}  // namespace

const char* XmlStringPool_Get(XmlStringPool* pool, uint32_t index) {
  if (pool == nullptr || index >= pool->count) return kEmpty;
  if (pool->cache[index] != nullptr) return pool->cache[index];
  // A string is a 16-bit count of UTF-16 code units followed by the units;
  // both must lie inside the string data.
  uint64_t offset = pool->offsets[index];
  if (!FitsWithin(offset, 2, pool->dataSize)) return kEmpty;
  const uint8_t* p = pool->data + offset;
  uint64_t units = LoadLe16(p);
  if (!FitsWithin(offset + 2, units * 2, pool->dataSize)) return kEmpty;
  if (!UnitsConvert(pool, offset + 2, units)) return kEmpty;
  // Every reader takes the string as zero-terminated text and never sees past
  // a zero code unit, so only the units before the first one are kept. The
  // cache holds one entry per index, and a hostile pool may point many
  // indices at one long string that prints as nothing. A zero unit is no
  // surrogate, so the kept units of a valid string are valid too.
  uint64_t kept = 0;
  while (kept < units && LoadLe16(p + 2 + 2 * kept) != 0) ++kept;
  const int size = Utf16leToUtf8(nullptr, p + 2, kept);
  if (size < 0) return kEmpty;
  char* s = static_cast<char*>(malloc(static_cast<size_t>(size)));
  if (s == nullptr) return kEmpty;
  Utf16leToUtf8(s, p + 2, kept);
  pool->cache[index] = s;
  return s;
}

BinaryXmlParser* BinaryXml_Open(const uint8_t* document, size_t length) {
  if (document == nullptr) return nullptr;
  if (length < kHeadersSize) return nullptr;
  if (LoadLe32(document) != kDocumentType || LoadLe32(document + 4) != length ||
      LoadLe32(document + 8) != kStringPoolType) {
    return nullptr;
  }
  const uint64_t poolSize = LoadLe32(document + 12);
  const uint64_t stringCount = LoadLe32(document + 16);
  const uint64_t styleCount = LoadLe32(document + 20);
  const uint64_t stringsStart = LoadLe32(document + 28);
  const uint64_t stylesStart = LoadLe32(document + 32);
  if (poolSize < stylesStart) return nullptr;
  const uint64_t stringsEnd = stylesStart != 0 ? stylesStart : poolSize;
  if (stringsStart > stringsEnd) return nullptr;

  // All sums below are of 32-bit values in 64 bits and cannot wrap.
  uint64_t pos = kHeadersSize;
  const uint64_t offsetsSize = stringCount * 4;
  if (!FitsWithin(pos, offsetsSize, length)) return nullptr;
  const uint64_t offsetsPos = pos;
  pos += offsetsSize;
  if (!FitsWithin(pos, styleCount * 4, length)) return nullptr;
  pos += styleCount * 4;
  // The string data is taken right after the style offsets.
  const uint64_t dataSize = stringsEnd - stringsStart;
  if (!FitsWithin(pos, dataSize, length)) return nullptr;
  const uint64_t dataPos = pos;
  pos += dataSize;
  if (stylesStart != 0) {
    const uint64_t styleData = (poolSize - stylesStart) / 4 * 4;
    if (!FitsWithin(pos, styleData, length)) return nullptr;
    pos += styleData;
  }
  // The resource map is required; it is skipped whole, from its type word.
  if (!FitsWithin(pos, 8, length)) return nullptr;
  if (LoadLe32(document + pos) != kResourceMapType) return nullptr;
  const uint64_t mapSize = LoadLe32(document + pos + 4);
  if (mapSize % 4 != 0 || mapSize < 8 || !FitsWithin(pos, mapSize, length)) return nullptr;
  pos += mapSize;

  BinaryXmlParser* parser = static_cast<BinaryXmlParser*>(calloc(1, sizeof(BinaryXmlParser)));
  if (parser == nullptr) return nullptr;
  parser->buffer = document;
  parser->size = length;
  parser->position = static_cast<size_t>(pos);
  parser->tagName = kXmlNoIndex;
  parser->tagNamespace = kXmlNoIndex;
  parser->text = kXmlNoIndex;
  XmlStringPool* pool = &parser->pool;
  pool->count = static_cast<uint32_t>(stringCount);
  pool->dataSize = static_cast<uint32_t>(dataSize);
  bool ok = true;
  if (stringCount > 0) {
    pool->offsets = static_cast<uint32_t*>(malloc(offsetsSize));
    pool->cache = static_cast<char**>(calloc(stringCount, sizeof(char*)));
    ok = pool->offsets != nullptr && pool->cache != nullptr;
    if (ok) {
      for (uint64_t i = 0; i < stringCount; ++i) {
        pool->offsets[i] = LoadLe32(document + offsetsPos + 4 * i);
      }
    }
  }
  if (ok && dataSize > 0) {
    pool->data = static_cast<uint8_t*>(malloc(dataSize));
    ok = pool->data != nullptr;
    if (ok) memcpy(pool->data, document + dataPos, dataSize);
  }
  if (!ok) {
    FreePool(pool);
    free(parser);
    return nullptr;
  }
  return parser;
}

int BinaryXml_Close(BinaryXmlParser* parser) {
  if (parser == nullptr) return -1;
  FreePool(&parser->pool);
  free(parser->namespaces);
  for (size_t i = 0; i < parser->openTagCount; ++i) free(parser->openTags[i].attrs);
  free(parser->openTags);
  free(parser);
  return 0;
}

int BinaryXml_Next(BinaryXmlParser* parser, int previous) {
  if (parser == nullptr) return kXmlError;
  if (previous == -1) return kXmlStartDocument;
  for (;;) {
    if (previous == kXmlEndDocument || parser->position >= parser->size) return kXmlEndDocument;
    const uint8_t* chunk = parser->buffer + parser->position;
    const size_t left = parser->size - parser->position;
    if (left < 4) return kXmlError;
    switch (LoadLe32(chunk)) {
      case kStartNamespaceType: {
        if (left < kNamespaceChunkSize || parser->namespaceCount >= kMaxOpenNamespaces) {
          return kXmlError;
        }
        if (!ReserveOne(&parser->namespaces, parser->namespaceCount, &parser->namespaceCapacity)) {
          return kXmlError;
        }
        parser->namespaces[parser->namespaceCount++] = {LoadLe32(chunk + 16), LoadLe32(chunk + 20)};
        parser->newNamespace = 1;
        parser->position += kNamespaceChunkSize;
        continue;
      }
      case kEndNamespaceType:
        if (left < kNamespaceChunkSize || parser->namespaceCount == 0) return kXmlError;
        --parser->namespaceCount;
        parser->position += kNamespaceChunkSize;
        continue;
      case kStartElementType: {
        if (left < kStartElementHeadSize) return kXmlError;
        const uint32_t count = LoadLe16(chunk + 28);
        if (static_cast<size_t>(count) * kAttributeSize > left - kStartElementHeadSize) {
          return kXmlError;
        }
        if (!ReserveOne(&parser->openTags, parser->openTagCount, &parser->openTagCapacity)) {
          return kXmlError;
        }
        XmlAttribute* attrs = nullptr;
        if (count > 0) {
          attrs = static_cast<XmlAttribute*>(malloc(count * sizeof(XmlAttribute)));
          if (attrs == nullptr) return kXmlError;
          for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* a = chunk + kStartElementHeadSize + kAttributeSize * i;
            attrs[i] = {LoadLe32(a), LoadLe32(a + 4), LoadLe32(a + 8), a[15], LoadLe32(a + 16)};
          }
        }
        parser->tagNamespace = LoadLe32(chunk + 16);
        parser->tagName = LoadLe32(chunk + 20);
        parser->openTags[parser->openTagCount++] = {attrs, count};
        parser->position += kStartElementHeadSize + kAttributeSize * count;
        return kXmlStartTag;
      }
      case kEndElementType:
        if (left < kEndElementChunkSize) return kXmlError;
        parser->tagNamespace = LoadLe32(chunk + 16);
        parser->tagName = LoadLe32(chunk + 20);
        parser->position += kEndElementChunkSize;
        if (parser->openTagCount > 0) {
          free(parser->openTags[--parser->openTagCount].attrs);
        }
        return kXmlEndTag;
      case kTextType:
        if (left < kTextChunkSize) return kXmlError;
        parser->text = LoadLe32(chunk + 16);
        parser->position += kTextChunkSize;
        return kXmlText;
      default:
        return kXmlError;
    }
  }
}

const char* BinaryXml_TagName(BinaryXmlParser* parser) {
  return parser == nullptr ? kEmpty : XmlStringPool_Get(&parser->pool, parser->tagName);
}

const char* BinaryXml_TagPrefix(BinaryXmlParser* parser) {
  return parser == nullptr ? kEmpty : PrefixOf(parser, parser->tagNamespace);
}

const char* BinaryXml_Text(BinaryXmlParser* parser) {
  return parser == nullptr ? kEmpty : XmlStringPool_Get(&parser->pool, parser->text);
}

uint32_t BinaryXml_AttrCount(BinaryXmlParser* parser) {
  if (parser == nullptr || parser->openTagCount == 0) return 0;
  return parser->openTags[parser->openTagCount - 1].count;
}

const char* BinaryXml_AttrPrefix(BinaryXmlParser* parser, uint32_t i) {
  const XmlAttribute* a = AttrAt(parser, i);
  return a == nullptr ? kEmpty : PrefixOf(parser, a->namespace_);
}

const char* BinaryXml_AttrName(BinaryXmlParser* parser, uint32_t i) {
  const XmlAttribute* a = AttrAt(parser, i);
  return a == nullptr ? kEmpty : XmlStringPool_Get(&parser->pool, a->name);
}

char* BinaryXml_AttrValueText(BinaryXmlParser* parser, uint32_t i) {
  const XmlAttribute* a = AttrAt(parser, i);
  if (a == nullptr) return nullptr;
  const uint32_t data = a->data;
  const uint32_t type = a->type;
  // Each fixed-form text is written within a limit that includes its zero.
  auto format = [](size_t limit, const char* fmt, auto... args) -> char* {
    char* out = static_cast<char*>(malloc(limit));
    if (out != nullptr) snprintf(out, limit, fmt, args...);
    return out;
  };
  // Resource ids of the framework package (package id 1) carry its name.
  const bool framework = data >> 24 == 1;
  switch (type) {
    case 0x00:
      return Duplicate(kEmpty);
    case 0x01:
      return framework ? format(18, "@android:%08X", data) : format(10, "@%08X", data);
    case 0x02:
      return framework ? format(18, "?android:%08x", data) : format(10, "?%08X", data);
    case 0x03:
      return Duplicate(XmlStringPool_Get(&parser->pool, a->rawValue));
    case 0x04:
      return format(20, "%g", static_cast<double>(FloatFromBits(data)));
    case 0x05:
      return FormatComplex(data, kDimensionUnits);
    case 0x06:
      return FormatComplex(data, kFractionUnits);
    case 0x11:
      return format(11, "0x%08x", data);
    case 0x12:
      return Duplicate(data != 0 ? "true" : "false");
    default:
      break;
  }
  if (type >= 0x1C && type <= 0x1F) return format(10, "#%08x", data);
  if (type == 0x10 || (type >= 0x13 && type <= 0x1B)) {
    return format(32, "%d", static_cast<int32_t>(data));
  }
  return format(32, "<0x%x, type 0x%02x>", data, type);
}

int BinaryXml_TakeNewNamespace(BinaryXmlParser* parser) {
  if (parser == nullptr || !parser->newNamespace) return 0;
  parser->newNamespace = 0;
  return 1;
}

const char* BinaryXml_NsPrefix(BinaryXmlParser* parser) {
  if (parser == nullptr || parser->namespaceCount == 0) return kEmpty;
  return XmlStringPool_Get(&parser->pool, parser->namespaces[parser->namespaceCount - 1].prefix);
}

const char* BinaryXml_NsUri(BinaryXmlParser* parser) {
  if (parser == nullptr || parser->namespaceCount == 0) return kEmpty;
  return XmlStringPool_Get(&parser->pool, parser->namespaces[parser->namespaceCount - 1].uri);
}

int TextBuffer_Printf(TextBuffer* buffer, size_t bound, const char* format, ...) {
  // Grow in whole steps until a text of `bound` bytes and its zero fit, so
  // that a long string is never cut.
  if (buffer->capacity - buffer->length <= bound) {
    if (buffer->length > kTextBufferMaxCapacity || bound > kTextBufferMaxCapacity - buffer->length) {
      return -1;
    }
    size_t need = buffer->length + bound + 1;
    size_t grown = buffer->capacity + kTextBufferStep;
    if (grown < need) grown += (need - grown + kTextBufferStep - 1) / kTextBufferStep * kTextBufferStep;
    void* p = realloc(buffer->data, grown);
    if (p == nullptr) return -1;
    buffer->data = static_cast<char*>(p);
    buffer->capacity = grown;
  }
  char* at = buffer->data + buffer->length;
  const size_t space = buffer->capacity - buffer->length;
  va_list args;
  va_start(args, format);
  int n = vsnprintf(at, space, format, args);
  va_end(args);
  if (n < 0 || static_cast<size_t>(n) > bound) {
    *at = '\0';  // the text stays what it was
    return -1;
  }
  buffer->length += strlen(at);
  return 0;
}

int BinaryXmlToText(char** text, size_t* length, const uint8_t* document, size_t documentLength) {
  TextBuffer out;
  out.data = static_cast<char*>(malloc(kTextBufferStep));
  if (out.data == nullptr) return -1;
  out.data[0] = '\0';
  out.capacity = kTextBufferStep;
  out.length = 0;
  BinaryXmlParser* parser = BinaryXml_Open(document, documentLength);
  if (parser == nullptr) {
    free(out.data);
    return -1;
  }

  size_t depth = 0;
  auto indent = [&]() -> bool {
    // The indentation of a line is a width, bounded by the buffer's limit
    // long before it could overflow an int.
    if (depth > kTextBufferMaxCapacity / 4) return false;
    const size_t width = 4 * depth;
    return TextBuffer_Printf(&out, width + 1, "%*s", static_cast<int>(width), "") == 0;
  };

  int event = -1;
  for (;;) {
    event = BinaryXml_Next(parser, event);
    bool ok = true;
    switch (event) {
      case kXmlStartDocument:
        ok = TextBuffer_Printf(&out, 50, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n") == 0;
        break;
      case kXmlStartTag: {
        ok = indent();
        ++depth;
        const char* prefix = BinaryXml_TagPrefix(parser);
        const char* name = BinaryXml_TagName(parser);
        if (ok && *prefix != '\0') {
          ok = TextBuffer_Printf(&out, strlen(prefix) + strlen(name) + 5, "<%s:%s ", prefix, name) == 0;
        } else if (ok) {
          ok = TextBuffer_Printf(&out, strlen(name) + 3, "<%s ", name) == 0;
        }
        if (ok && BinaryXml_TakeNewNamespace(parser) && parser->namespaceCount > 0) {
          const char* nsPrefix = BinaryXml_NsPrefix(parser);
          const char* nsUri = BinaryXml_NsUri(parser);
          ok = TextBuffer_Printf(&out, strlen(nsPrefix) + strlen(nsUri) + 12, "xmlns:%s=\"%s\" ",
                                 nsPrefix, nsUri) == 0;
        }
        const uint32_t count = BinaryXml_AttrCount(parser);
        for (uint32_t i = 0; ok && i < count; ++i) {
          const char* attrPrefix = BinaryXml_AttrPrefix(parser, i);
          const char* attrName = BinaryXml_AttrName(parser, i);
          char* value = BinaryXml_AttrValueText(parser, i);
          if (value == nullptr) {
            ok = false;
          } else if (*attrPrefix != '\0') {
            ok = TextBuffer_Printf(&out, strlen(attrPrefix) + strlen(attrName) + strlen(value) + 8,
                                   "%s:%s=\"%s\" ", attrPrefix, attrName, value) == 0;
          } else {
            ok = TextBuffer_Printf(&out, strlen(attrName) + strlen(value) + 6, "%s=\"%s\" ",
                                   attrName, value) == 0;
          }
          free(value);
        }
        if (ok) ok = TextBuffer_Printf(&out, 3, ">\n") == 0;
        break;
      }
      case kXmlEndTag: {
        if (depth > 0) --depth;
        ok = indent();
        const char* prefix = BinaryXml_TagPrefix(parser);
        const char* name = BinaryXml_TagName(parser);
        if (ok && *prefix != '\0') {
          ok = TextBuffer_Printf(&out, strlen(prefix) + strlen(name) + 7, "</%s:%s>\n", prefix, name) == 0;
        } else if (ok) {
          ok = TextBuffer_Printf(&out, strlen(name) + 5, "</%s>\n", name) == 0;
        }
        break;
      }
      case kXmlText: {
        const char* s = BinaryXml_Text(parser);
        ok = TextBuffer_Printf(&out, strlen(s) + 2, "%s\n", s) == 0;
        break;
      }
      case kXmlEndDocument:
        BinaryXml_Close(parser);
        *text = out.data;
        *length = out.length;
        return 0;
      default:
        ok = false;
        break;
    }
    if (!ok) {
      BinaryXml_Close(parser);
      free(out.data);
      return -1;
    }
  }
}

}  // namespace apkscan
