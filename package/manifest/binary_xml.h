// Compiled binary XML (the form AndroidManifest.xml takes inside an APK) and
// its printer to indented text XML.
//
// Four layers: a UTF-16LE to UTF-8 converter, a string pool that decodes each
// string once and caches it, a pull parser that yields one event per call with
// accessors for the current element, and the printer with its growable text
// buffer. Plain structures with free functions; memory comes from malloc and
// goes back with free; failures are status codes. Every read stays inside the
// document passed in, which is never written and never owned: it goes through
// the bounded ByteReader of primitives/byte_reader.h, over the record layouts
// of xml_layout.h.
//
// Files: xml_string_pool.cc (the converter and the pool), xml_chunk_parser.cc
// (the parser and its accessors), xml_value_format.cc (attribute values as
// text), binary_xml.cc (the text buffer and the printer).
#pragma once

#include <cstddef>
#include <cstdint>

namespace apkscan {

// Index value that stands for "no string" in every chunk.
constexpr uint32_t kXmlNoIndex = 0xFFFFFFFFu;

// Converts `count` UTF-16LE code units at `src` into zero-terminated UTF-8 at
// `dst`. Returns the number of bytes written including the terminating zero,
// or -1 for an unpaired or reversed surrogate. With a null `dst` nothing is
// written and only the size is computed. A zero code unit becomes a zero byte.
int Utf16leToUtf8(char* dst, const uint8_t* src, size_t count);

// The string pool of one document.
struct XmlStringPool {
  uint32_t count;     // number of strings
  uint32_t* offsets;  // count byte offsets into data
  uint8_t* data;      // copy of the string data
  uint32_t dataSize;  // bytes in data
  char** cache;       // count entries: null, or the decoded UTF-8 text up to its
                      // first zero unit (all that zero-terminated readers see)
  uint32_t* faults;   // null, or dataSize + 2 running counts of misplaced surrogates
                      // (made on first use; see XmlStringPool_Get)
};

// The decoded string `index` of `pool`, owned by the pool and valid until the
// parser is closed. The shared empty string (never to be freed) for an index
// not below count, for a string that does not decode or lies outside the
// string data, and when the cache entry cannot be allocated.
const char* XmlStringPool_Get(XmlStringPool* pool, uint32_t index);

// Events returned by BinaryXml_Next.
enum XmlEvent : int {
  kXmlStartDocument = 0,
  kXmlEndDocument = 1,
  kXmlStartTag = 2,
  kXmlEndTag = 3,
  kXmlText = 4,
  kXmlError = 5,
};

struct NamespaceBinding {
  uint32_t prefix;  // string index
  uint32_t uri;     // string index
};

struct XmlAttribute {
  uint32_t namespace_;  // string index of the namespace uri, or kXmlNoIndex
  uint32_t name;        // string index
  uint32_t rawValue;    // string index, or kXmlNoIndex
  uint32_t type;        // the one-byte value type
  uint32_t data;        // the 32-bit value data
};

struct OpenTag {
  XmlAttribute* attrs;  // null when count is 0
  uint32_t count;
};

// One open document. Created by BinaryXml_Open, released by BinaryXml_Close.
struct BinaryXmlParser {
  const uint8_t* buffer;  // the document, not owned
  size_t size;
  size_t position;  // byte offset of the next chunk
  XmlStringPool pool;
  NamespaceBinding* namespaces;  // stack, newest at namespaceCount - 1
  size_t namespaceCount;
  size_t namespaceCapacity;
  int newNamespace;  // set by each start-namespace chunk, cleared when taken
  uint32_t tagName;
  uint32_t tagNamespace;
  uint32_t text;
  OpenTag* openTags;  // stack, innermost at openTagCount - 1
  size_t openTagCount;
  size_t openTagCapacity;
};

// Parses the document header, the string pool and the resource map of
// `document` (`length` bytes) and positions the parser at the first element
// chunk. null for a null document, an allocation failure, or a header that is
// not the expected layout; nothing stays allocated then.
BinaryXmlParser* BinaryXml_Open(const uint8_t* document, size_t length);

// Releases the parser and everything it owns (not the document). 0, or -1 for
// a null parser.
int BinaryXml_Close(BinaryXmlParser* parser);

// The next event. `previous` is the event returned last, or -1 before the
// first call. After kXmlEndDocument every call returns kXmlEndDocument. A
// start-namespace chunk while 1024 bindings are open gives kXmlError.
int BinaryXml_Next(BinaryXmlParser* parser, int previous);

// Accessors of the current state. Strings belong to the string pool.
const char* BinaryXml_TagName(BinaryXmlParser* parser);
const char* BinaryXml_TagPrefix(BinaryXmlParser* parser);
const char* BinaryXml_Text(BinaryXmlParser* parser);
// Attribute accessors refer to the innermost open element (after a StartTag
// event, the element just started); the count is 0 when no element is open
// and an index not below the count gives the empty string.
uint32_t BinaryXml_AttrCount(BinaryXmlParser* parser);
const char* BinaryXml_AttrPrefix(BinaryXmlParser* parser, uint32_t i);
const char* BinaryXml_AttrName(BinaryXmlParser* parser, uint32_t i);
// Attribute i's value as text, in a new malloc'ed string the caller frees;
// null when the string cannot be allocated or i is out of range.
char* BinaryXml_AttrValueText(BinaryXmlParser* parser, uint32_t i);
// 1 and clears the flag when a start-namespace chunk was read since the last
// call; else 0.
int BinaryXml_TakeNewNamespace(BinaryXmlParser* parser);
// Prefix and uri of the newest namespace binding; the empty string when there
// is none.
const char* BinaryXml_NsPrefix(BinaryXmlParser* parser);
const char* BinaryXml_NsUri(BinaryXmlParser* parser);

// A growable, zero-terminated text.
struct TextBuffer {
  char* data;  // malloc'ed
  size_t capacity;
  size_t length;  // without the terminating zero
};

// Bytes by which a TextBuffer starts and grows.
constexpr size_t kTextBufferStep = 32768;

// Appends formatted text whose length the caller expects to be at most
// `bound`. When the free space is not more than the bound the buffer grows by
// one step first (-1 when that fails). The text is cut to the free space; 0
// when its length is within the bound (the text is kept), else -1 (length
// unchanged).
int TextBuffer_Printf(TextBuffer* buffer, size_t bound, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Prints a binary XML document as text XML. 0 with `*text` a new malloc'ed,
// zero-terminated buffer the caller frees and `*length` its length without
// the zero; -1 with neither set.
int BinaryXmlToText(char** text, size_t* length, const uint8_t* document, size_t documentLength);

}  // namespace apkscan
