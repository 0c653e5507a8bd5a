// A writer of binary XML documents for tests and benchmarks: documents laid
// out as the compiler lays them out, and bare string pools, so that a test
// can then damage exactly the field it is about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "package/manifest/binary_xml.h"

namespace apkscan_test {

inline void PutU16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

inline void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void SetU32(std::vector<uint8_t>* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Attr {
  uint32_t ns;
  uint32_t name;
  uint32_t raw;
  uint8_t type;
  uint32_t data;
};

// Writes binary XML documents laid out as the compiler lays them out: the
// document header, a UTF-16 string pool, an optional resource map, then the
// element chunks in the order they are added.
class DocWriter {
 public:
  uint32_t Str(const std::u16string& s) {
    strings_.push_back(s);
    return static_cast<uint32_t>(strings_.size() - 1);
  }
  uint32_t Str(const std::string& ascii) { return Str(std::u16string(ascii.begin(), ascii.end())); }

  void StartNs(uint32_t prefix, uint32_t uri) { Chunk(0x0100, {prefix, uri}); }
  void EndNs(uint32_t prefix, uint32_t uri) { Chunk(0x0101, {prefix, uri}); }
  void EndElement(uint32_t ns, uint32_t name) { Chunk(0x0103, {ns, name}); }
  void Text(uint32_t text) { Chunk(0x0104, {text, 0, 0}); }
  void StartElement(uint32_t ns, uint32_t name, const std::vector<Attr>& attrs = {}) {
    std::vector<uint8_t> c;
    PutU16(&c, 0x0102);
    PutU16(&c, 16);
    PutU32(&c, static_cast<uint32_t>(36 + 20 * attrs.size()));
    PutU32(&c, 1);     // line
    PutU32(&c, apkscan::kXmlNoIndex);  // comment
    PutU32(&c, ns);
    PutU32(&c, name);
    PutU16(&c, 20);  // attribute start
    PutU16(&c, 20);  // attribute size
    PutU16(&c, static_cast<uint32_t>(attrs.size()));
    PutU16(&c, 0);
    PutU16(&c, 0);
    PutU16(&c, 0);
    for (const Attr& a : attrs) {
      PutU32(&c, a.ns);
      PutU32(&c, a.name);
      PutU32(&c, a.raw);
      PutU16(&c, 8);  // value size
      c.push_back(0);
      c.push_back(a.type);
      PutU32(&c, a.data);
    }
    body_.insert(body_.end(), c.begin(), c.end());
  }
  void Raw(const std::vector<uint8_t>& bytes) { body_.insert(body_.end(), bytes.begin(), bytes.end()); }

  bool resourceMap = true;

  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> data;
    std::vector<uint32_t> offsets;
    for (const auto& s : strings_) {
      offsets.push_back(static_cast<uint32_t>(data.size()));
      PutU16(&data, static_cast<uint32_t>(s.size()));
      for (char16_t u : s) PutU16(&data, u);
      PutU16(&data, 0);
    }
    while (data.size() % 4 != 0) data.push_back(0);
    std::vector<uint8_t> doc;
    PutU32(&doc, 0x00080003);
    PutU32(&doc, 0);  // size, set below
    const uint32_t stringsStart = static_cast<uint32_t>(28 + 4 * offsets.size());
    PutU32(&doc, 0x001C0001);
    PutU32(&doc, static_cast<uint32_t>(stringsStart + data.size()));
    PutU32(&doc, static_cast<uint32_t>(offsets.size()));
    PutU32(&doc, 0);  // styles
    PutU32(&doc, 0);  // flags: UTF-16
    PutU32(&doc, stringsStart);
    PutU32(&doc, 0);  // no styles
    for (uint32_t o : offsets) PutU32(&doc, o);
    doc.insert(doc.end(), data.begin(), data.end());
    if (resourceMap) {
      PutU32(&doc, 0x00080180);
      PutU32(&doc, 12);
      PutU32(&doc, 0x01010003);
    }
    doc.insert(doc.end(), body_.begin(), body_.end());
    SetU32(&doc, 4, static_cast<uint32_t>(doc.size()));
    return doc;
  }

 private:
  void Chunk(uint32_t type, std::vector<uint32_t> ext) {
    std::vector<uint8_t> c;
    PutU16(&c, type);
    PutU16(&c, 16);
    PutU32(&c, static_cast<uint32_t>(16 + 4 * ext.size()));
    PutU32(&c, 1);
    PutU32(&c, apkscan::kXmlNoIndex);
    for (uint32_t v : ext) PutU32(&c, v);
    body_.insert(body_.end(), c.begin(), c.end());
  }

  std::vector<std::u16string> strings_;
  std::vector<uint8_t> body_;
};

// A document whose string pool has the given string data and offsets, laid
// out as the format lays it out, with no element chunks.
inline std::vector<uint8_t> PoolDocument(const std::vector<uint8_t>& data, const std::vector<uint32_t>& offsets) {
  std::vector<uint8_t> doc;
  PutU32(&doc, 0x00080003);
  PutU32(&doc, 0);
  const uint32_t stringsStart = static_cast<uint32_t>(28 + 4 * offsets.size());
  PutU32(&doc, 0x001C0001);
  PutU32(&doc, static_cast<uint32_t>(stringsStart + data.size()));
  PutU32(&doc, static_cast<uint32_t>(offsets.size()));
  PutU32(&doc, 0);
  PutU32(&doc, 0);
  PutU32(&doc, stringsStart);
  PutU32(&doc, 0);
  for (uint32_t o : offsets) PutU32(&doc, o);
  doc.insert(doc.end(), data.begin(), data.end());
  PutU32(&doc, 0x00080180);
  PutU32(&doc, 8);
  SetU32(&doc, 4, static_cast<uint32_t>(doc.size()));
  return doc;
}

}  // namespace apkscan_test
