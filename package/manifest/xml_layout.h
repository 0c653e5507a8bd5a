// Record layouts of compiled binary XML: the chunk type words and, for each
// record the reader takes apart, its size and the offsets of the fields it
// reads, counted from the record's first byte. All numbers are little-endian.
// Only the fields read are named; every other byte of a record is skipped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace apkscan {
namespace xml_layout {

// Chunk type words: the 16-bit chunk type in the low half, the 16-bit header
// size in the high half, read and compared as one 32-bit value.
constexpr uint32_t kDocumentType = 0x00080003;
constexpr uint32_t kStringPoolType = 0x001C0001;
constexpr uint32_t kResourceMapType = 0x00080180;
constexpr uint32_t kStartNamespaceType = 0x00100100;
constexpr uint32_t kEndNamespaceType = 0x00100101;
constexpr uint32_t kStartElementType = 0x00100102;
constexpr uint32_t kEndElementType = 0x00100103;
constexpr uint32_t kTextType = 0x00100104;

// The header every chunk starts with.
struct ChunkHeader {
  static constexpr size_t kTypeWord = 0;
  static constexpr size_t kChunkSize = 4;
  static constexpr size_t kSize = 8;
};

// The document header is a bare chunk header; its chunk size is the length
// of the whole document.
using DocumentHeader = ChunkHeader;

// The string pool header. The two starts are relative to the pool chunk;
// a styles start of 0 means no styles. The flags word is not read: every
// pool is read as UTF-16. The string offsets follow the header, then the
// style offsets, 4 bytes each, then the string data and the style data.
struct StringPoolHeader {
  static constexpr size_t kTypeWord = ChunkHeader::kTypeWord;
  static constexpr size_t kChunkSize = ChunkHeader::kChunkSize;
  static constexpr size_t kStringCount = 8;
  static constexpr size_t kStyleCount = 12;
  static constexpr size_t kStringsStart = 20;
  static constexpr size_t kStylesStart = 24;
  static constexpr size_t kSize = 28;
  static constexpr size_t kOffsetSize = 4;
  static constexpr uint32_t kStyleWordSize = 4;  // style data is skipped in whole words
};

// A string in the string data: a 16-bit count of UTF-16 code units, then the
// units, then a zero unit that is not read.
struct PoolString {
  static constexpr size_t kUnitCount = 0;
  static constexpr size_t kUnits = 2;
  static constexpr size_t kUnitSize = 2;
};

// The resource map is skipped whole, from its type word; its chunk size must
// be a multiple of its entry size and cover at least its header.
struct ResourceMap {
  static constexpr size_t kTypeWord = ChunkHeader::kTypeWord;
  static constexpr size_t kChunkSize = ChunkHeader::kChunkSize;
  static constexpr size_t kSize = ChunkHeader::kSize;
  static constexpr uint32_t kEntrySize = 4;
};

// The element chunks share a 16-byte node header (chunk header, line number,
// comment), none of which is read past the type word. Each chunk moves the
// reader on by the size given here, not by its own chunk size word.

// Start and end namespace: the prefix and uri string indices.
struct NamespaceChunk {
  static constexpr size_t kPrefix = 16;
  static constexpr size_t kUri = 20;
  static constexpr size_t kSize = 24;
};

// End element: its namespace and name string indices.
struct EndElementChunk {
  static constexpr size_t kNamespace = 16;
  static constexpr size_t kName = 20;
  static constexpr size_t kSize = 24;
};

// Start element: the same two indices and a 16-bit attribute count, then the
// attributes from kSize on. The attribute start and size fields (at 24 and
// 26) are not read: attributes are always taken as packed from kSize.
struct StartElementChunk {
  static constexpr size_t kNamespace = 16;
  static constexpr size_t kName = 20;
  static constexpr size_t kAttributeCount = 28;
  static constexpr size_t kSize = 36;
};

// Text: the string index of the text.
struct TextChunk {
  static constexpr size_t kText = 16;
  static constexpr size_t kSize = 28;
};

// A typed value, as it sits inside an attribute.
struct TypedValue {
  static constexpr size_t kDataType = 3;
  static constexpr size_t kData = 4;
  static constexpr size_t kSize = 8;
};

// One attribute of a start element.
struct Attribute {
  static constexpr size_t kNamespace = 0;
  static constexpr size_t kName = 4;
  static constexpr size_t kRawValue = 8;
  static constexpr size_t kValue = 12;  // a TypedValue
  static constexpr size_t kSize = 20;
};

static_assert(Attribute::kValue + TypedValue::kSize == Attribute::kSize,
              "the typed value ends the attribute");

}  // namespace xml_layout
}  // namespace apkscan
