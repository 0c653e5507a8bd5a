// What the files of the binary XML reader share among themselves: the empty
// string every lookup falls back to, the string pool's filling and release,
// and the attribute lookup behind the attribute accessors. Nothing outside
// package/manifest/ includes this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "package/manifest/binary_xml.h"
#include "primitives/byte_reader.h"

namespace apkscan {

// The shared empty string of every lookup that has nothing to give; never
// freed.
inline constexpr char kXmlEmptyString[] = "";

// Fills an all-zero pool with copies of `count` string offsets (4 bytes each,
// little-endian, read from the start of the table `offsets`, which does not
// move) and of `dataSize` bytes of string data at `data`; every cache entry
// starts empty. false when an allocation fails or the table holds fewer than
// `count` offsets, with the pool back to all zero.
bool XmlStringPool_Fill(XmlStringPool* pool, const ByteReader* offsets, uint32_t count,
                        const uint8_t* data, uint32_t dataSize);

// Releases everything the pool holds and zeroes it.
void XmlStringPool_Free(XmlStringPool* pool);

// Attribute i of the innermost open element; null for a null parser, when no
// element is open, or for an i not below its count.
const XmlAttribute* BinaryXml_AttrAt(BinaryXmlParser* parser, uint32_t i);

}  // namespace apkscan
