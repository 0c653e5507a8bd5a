// The printer: a binary XML document as indented text XML, written into a
// growable text buffer event by event.
#include "package/manifest/binary_xml.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace apkscan {
namespace {

// A text buffer never grows beyond this: the printed form of a hostile
// document grows with the square of its nesting depth, and no real manifest
// prints to anything near it.
constexpr size_t kTextBufferMaxCapacity = 64u << 20;

}  // namespace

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
