// The pull parser: the document header, the string pool and the resource map
// at open, then one element chunk per event, and the accessors of the state
// the chunks leave behind.
#include <cstdint>
#include <cstdlib>

#include "package/manifest/binary_xml.h"
#include "package/manifest/binary_xml_internal.h"
#include "package/manifest/xml_layout.h"
#include "primitives/byte_reader.h"

namespace apkscan {
namespace {

using xml_layout::Attribute;
using xml_layout::DocumentHeader;
using xml_layout::EndElementChunk;
using xml_layout::kDocumentType;
using xml_layout::kEndElementType;
using xml_layout::kEndNamespaceType;
using xml_layout::kResourceMapType;
using xml_layout::kStartElementType;
using xml_layout::kStartNamespaceType;
using xml_layout::kStringPoolType;
using xml_layout::kTextType;
using xml_layout::NamespaceChunk;
using xml_layout::ResourceMap;
using xml_layout::StartElementChunk;
using xml_layout::StringPoolHeader;
using xml_layout::TextChunk;
using xml_layout::TypedValue;

// At most this many namespace bindings may be open at once; one more is an
// Error. Every tag and attribute prefix is looked up by walking the open
// bindings, so without a bound a hostile document costs time quadratic in its
// size. Real manifests open one to a few.
constexpr size_t kMaxOpenNamespaces = 1024;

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

// The document header: the document's own type word, and a chunk size that is
// the length of the document.
bool ReadDocumentHeader(ByteReader* doc) {
  ByteReader header;
  uint32_t type, size;
  return ByteReader_ReadSub(doc, DocumentHeader::kSize, &header) &&
         ByteReader_Le32At(&header, DocumentHeader::kTypeWord, &type) && type == kDocumentType &&
         ByteReader_Le32At(&header, DocumentHeader::kChunkSize, &size) && size == doc->size;
}

struct PoolFields {
  uint32_t chunkSize;
  uint32_t stringCount;
  uint32_t styleCount;
  uint32_t stringsStart;
  uint32_t stylesStart;
};

bool ReadPoolHeader(ByteReader* doc, PoolFields* pool) {
  ByteReader header;
  uint32_t type;
  return ByteReader_ReadSub(doc, StringPoolHeader::kSize, &header) &&
         ByteReader_Le32At(&header, StringPoolHeader::kTypeWord, &type) && type == kStringPoolType &&
         ByteReader_Le32At(&header, StringPoolHeader::kChunkSize, &pool->chunkSize) &&
         ByteReader_Le32At(&header, StringPoolHeader::kStringCount, &pool->stringCount) &&
         ByteReader_Le32At(&header, StringPoolHeader::kStyleCount, &pool->styleCount) &&
         ByteReader_Le32At(&header, StringPoolHeader::kStringsStart, &pool->stringsStart) &&
         ByteReader_Le32At(&header, StringPoolHeader::kStylesStart, &pool->stylesStart);
}

// The resource map is required, and skipped whole from its type word.
bool SkipResourceMap(ByteReader* doc) {
  ByteReader header;
  uint32_t type, size;
  if (!ByteReader_SubAt(doc, doc->offset, ResourceMap::kSize, &header) ||
      !ByteReader_Le32At(&header, ResourceMap::kTypeWord, &type) || type != kResourceMapType ||
      !ByteReader_Le32At(&header, ResourceMap::kChunkSize, &size)) {
    return false;
  }
  return size % ResourceMap::kEntrySize == 0 && size >= ResourceMap::kSize &&
         ByteReader_Skip(doc, size);
}

// The type word of the chunk at the reader's offset; the reader does not move.
bool PeekChunkType(const ByteReader* doc, uint32_t* type) {
  ByteReader ahead = *doc;
  return ByteReader_ReadLe32(&ahead, type);
}

// The next attribute of a start element's attribute table.
bool ReadAttribute(ByteReader* table, XmlAttribute* out) {
  ByteReader a;
  uint8_t type;
  if (!ByteReader_ReadSub(table, Attribute::kSize, &a) ||
      !ByteReader_Le32At(&a, Attribute::kNamespace, &out->namespace_) ||
      !ByteReader_Le32At(&a, Attribute::kName, &out->name) ||
      !ByteReader_Le32At(&a, Attribute::kRawValue, &out->rawValue) ||
      !ByteReader_U8At(&a, Attribute::kValue + TypedValue::kDataType, &type) ||
      !ByteReader_Le32At(&a, Attribute::kValue + TypedValue::kData, &out->data)) {
    return false;
  }
  out->type = type;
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
  return kXmlEmptyString;
}

}  // namespace

BinaryXmlParser* BinaryXml_Open(const uint8_t* document, size_t length) {
  if (document == nullptr) return nullptr;
  ByteReader doc;
  ByteReader_Init(&doc, document, length);
  PoolFields fields;
  if (!ReadDocumentHeader(&doc) || !ReadPoolHeader(&doc, &fields)) return nullptr;
  if (fields.chunkSize < fields.stylesStart) return nullptr;
  const uint32_t stringsEnd = fields.stylesStart != 0 ? fields.stylesStart : fields.chunkSize;
  if (fields.stringsStart > stringsEnd) return nullptr;
  const uint32_t dataSize = stringsEnd - fields.stringsStart;

  ByteReader offsets, styleOffsets;
  const uint8_t* data;
  if (!ByteReader_ReadArray(&doc, fields.stringCount, StringPoolHeader::kOffsetSize, &offsets) ||
      !ByteReader_ReadArray(&doc, fields.styleCount, StringPoolHeader::kOffsetSize, &styleOffsets) ||
      // The string data is taken right after the style offsets, not at the
      // strings start; the two agree in documents laid out as the format
      // lays them out.
      !ByteReader_ReadBytes(&doc, dataSize, &data)) {
    return nullptr;
  }
  if (fields.stylesStart != 0) {
    // The style data is skipped in whole words.
    const uint32_t styleData = (fields.chunkSize - fields.stylesStart) /
                               StringPoolHeader::kStyleWordSize * StringPoolHeader::kStyleWordSize;
    if (!ByteReader_Skip(&doc, styleData)) return nullptr;
  }
  if (!SkipResourceMap(&doc)) return nullptr;

  BinaryXmlParser* parser = static_cast<BinaryXmlParser*>(calloc(1, sizeof(BinaryXmlParser)));
  if (parser == nullptr) return nullptr;
  parser->buffer = document;
  parser->size = length;
  parser->position = doc.offset;
  parser->tagName = kXmlNoIndex;
  parser->tagNamespace = kXmlNoIndex;
  parser->text = kXmlNoIndex;
  if (!XmlStringPool_Fill(&parser->pool, &offsets, fields.stringCount, data, dataSize)) {
    free(parser);
    return nullptr;
  }
  return parser;
}

int BinaryXml_Close(BinaryXmlParser* parser) {
  if (parser == nullptr) return -1;
  XmlStringPool_Free(&parser->pool);
  free(parser->namespaces);
  for (size_t i = 0; i < parser->openTagCount; ++i) free(parser->openTags[i].attrs);
  free(parser->openTags);
  free(parser);
  return 0;
}

int BinaryXml_Next(BinaryXmlParser* parser, int previous) {
  if (parser == nullptr) return kXmlError;
  if (previous == -1) return kXmlStartDocument;
  // The reader runs ahead of the position while a chunk is taken apart; the
  // position follows it only once the chunk has been taken.
  ByteReader doc;
  ByteReader_Init(&doc, parser->buffer, parser->size);
  if (previous == kXmlEndDocument || !ByteReader_Seek(&doc, parser->position)) return kXmlEndDocument;
  for (;;) {
    if (ByteReader_Remaining(&doc) == 0) return kXmlEndDocument;
    uint32_t type;
    if (!PeekChunkType(&doc, &type)) return kXmlError;
    // Each chunk is read as its fixed-size record, whose fields the layout
    // names.
    ByteReader record;
    switch (type) {
      case kStartNamespaceType: {
        NamespaceBinding binding;
        if (!ByteReader_ReadSub(&doc, NamespaceChunk::kSize, &record) ||
            parser->namespaceCount >= kMaxOpenNamespaces) {
          return kXmlError;
        }
        if (!ReserveOne(&parser->namespaces, parser->namespaceCount, &parser->namespaceCapacity) ||
            !ByteReader_Le32At(&record, NamespaceChunk::kPrefix, &binding.prefix) ||
            !ByteReader_Le32At(&record, NamespaceChunk::kUri, &binding.uri)) {
          return kXmlError;
        }
        parser->namespaces[parser->namespaceCount++] = binding;
        parser->newNamespace = 1;
        parser->position = doc.offset;
        continue;
      }
      case kEndNamespaceType:
        if (!ByteReader_Skip(&doc, NamespaceChunk::kSize) || parser->namespaceCount == 0) {
          return kXmlError;
        }
        --parser->namespaceCount;
        parser->position = doc.offset;
        continue;
      case kStartElementType: {
        uint16_t count;
        uint32_t ns, name;
        ByteReader table;
        if (!ByteReader_ReadSub(&doc, StartElementChunk::kSize, &record) ||
            !ByteReader_Le32At(&record, StartElementChunk::kNamespace, &ns) ||
            !ByteReader_Le32At(&record, StartElementChunk::kName, &name) ||
            !ByteReader_Le16At(&record, StartElementChunk::kAttributeCount, &count) ||
            !ByteReader_ReadArray(&doc, count, Attribute::kSize, &table)) {
          return kXmlError;
        }
        if (!ReserveOne(&parser->openTags, parser->openTagCount, &parser->openTagCapacity)) {
          return kXmlError;
        }
        XmlAttribute* attrs = nullptr;
        if (count > 0) {
          attrs = static_cast<XmlAttribute*>(malloc(size_t{count} * sizeof(XmlAttribute)));
          if (attrs == nullptr) return kXmlError;
          for (uint32_t i = 0; i < count; ++i) {
            if (!ReadAttribute(&table, &attrs[i])) {
              free(attrs);
              return kXmlError;
            }
          }
        }
        parser->tagNamespace = ns;
        parser->tagName = name;
        parser->openTags[parser->openTagCount++] = {attrs, count};
        parser->position = doc.offset;
        return kXmlStartTag;
      }
      case kEndElementType: {
        uint32_t ns, name;
        if (!ByteReader_ReadSub(&doc, EndElementChunk::kSize, &record) ||
            !ByteReader_Le32At(&record, EndElementChunk::kNamespace, &ns) ||
            !ByteReader_Le32At(&record, EndElementChunk::kName, &name)) {
          return kXmlError;
        }
        parser->tagNamespace = ns;
        parser->tagName = name;
        parser->position = doc.offset;
        if (parser->openTagCount > 0) {
          free(parser->openTags[--parser->openTagCount].attrs);
        }
        return kXmlEndTag;
      }
      case kTextType: {
        uint32_t text;
        if (!ByteReader_ReadSub(&doc, TextChunk::kSize, &record) ||
            !ByteReader_Le32At(&record, TextChunk::kText, &text)) {
          return kXmlError;
        }
        parser->text = text;
        parser->position = doc.offset;
        return kXmlText;
      }
      default:
        return kXmlError;
    }
  }
}

const XmlAttribute* BinaryXml_AttrAt(BinaryXmlParser* parser, uint32_t i) {
  if (parser == nullptr || parser->openTagCount == 0) return nullptr;
  const OpenTag& tag = parser->openTags[parser->openTagCount - 1];
  if (i >= tag.count) return nullptr;
  return &tag.attrs[i];
}

const char* BinaryXml_TagName(BinaryXmlParser* parser) {
  return parser == nullptr ? kXmlEmptyString : XmlStringPool_Get(&parser->pool, parser->tagName);
}

const char* BinaryXml_TagPrefix(BinaryXmlParser* parser) {
  return parser == nullptr ? kXmlEmptyString : PrefixOf(parser, parser->tagNamespace);
}

const char* BinaryXml_Text(BinaryXmlParser* parser) {
  return parser == nullptr ? kXmlEmptyString : XmlStringPool_Get(&parser->pool, parser->text);
}

uint32_t BinaryXml_AttrCount(BinaryXmlParser* parser) {
  if (parser == nullptr || parser->openTagCount == 0) return 0;
  return parser->openTags[parser->openTagCount - 1].count;
}

const char* BinaryXml_AttrPrefix(BinaryXmlParser* parser, uint32_t i) {
  const XmlAttribute* a = BinaryXml_AttrAt(parser, i);
  return a == nullptr ? kXmlEmptyString : PrefixOf(parser, a->namespace_);
}

const char* BinaryXml_AttrName(BinaryXmlParser* parser, uint32_t i) {
  const XmlAttribute* a = BinaryXml_AttrAt(parser, i);
  return a == nullptr ? kXmlEmptyString : XmlStringPool_Get(&parser->pool, a->name);
}

int BinaryXml_TakeNewNamespace(BinaryXmlParser* parser) {
  if (parser == nullptr || !parser->newNamespace) return 0;
  parser->newNamespace = 0;
  return 1;
}

const char* BinaryXml_NsPrefix(BinaryXmlParser* parser) {
  if (parser == nullptr || parser->namespaceCount == 0) return kXmlEmptyString;
  return XmlStringPool_Get(&parser->pool, parser->namespaces[parser->namespaceCount - 1].prefix);
}

const char* BinaryXml_NsUri(BinaryXmlParser* parser) {
  if (parser == nullptr || parser->namespaceCount == 0) return kXmlEmptyString;
  return XmlStringPool_Get(&parser->pool, parser->namespaces[parser->namespaceCount - 1].uri);
}

}  // namespace apkscan
