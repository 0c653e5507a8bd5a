// A view over a DEX image, plain or optimized, held in memory.
//
// DexFile_FromMemory makes a shallow parse: magic and version, the stored
// file_size and a non-zero class count, plus the chunk walk of an optimized
// wrapper. No table offset or count is checked here: every reader of a table
// checks, before it reads, that the index is below the table's count and that
// the item lies wholly within the image, whose length is file_size (equal to
// the bytes handed over for every accepted image). The helpers at the end of
// this header make those checks.
//
// Plain records and free functions; the record is malloc'ed and released with
// DexFile_Free; nothing throws or logs. Header and table fields are read
// byte-wise, so a plain image may start at any address. An optimized input is
// the exception: its chunk area (input + optOffset) must start at an address
// that is a multiple of 8, or the chunk walk refuses the input; the chunks
// themselves lie at multiples of 8 from that start. The embedded image, at
// any dexOffset, keeps no alignment requirement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "package/dex/dex_format.h"
#include "primitives/byte_reader.h"

namespace apkscan {

// Flags of DexFile_FromMemory.
constexpr uint32_t kDexVerifyChecksums = 1u << 0;    // compute both Adler-32 checks
constexpr uint32_t kDexTolerateMismatch = 1u << 1;   // accept failed checks and a shorter file_size

// Little-endian reads at any alignment.
inline uint32_t DexReadU32(const uint8_t* p) { return LoadLe32(p); }
inline uint16_t DexReadU16(const uint8_t* p) { return LoadLe16(p); }

// One parsed image. Does not own the image, which must outlive it. The table
// pointers are image + the header's offsets, unchecked: a reader bounds every
// access with the header's counts and file_size before dereferencing them.
struct DexFile {
  const uint8_t* optHeader;     // start of the input (its 40-byte header, fields read with
                                // DexReadU32(optHeader + kOpt...Offset)) when optimized, else null
  const uint8_t* header;        // start of the DEX image
  const uint8_t* stringIds;     // image + string_ids_off (u32 items)
  const uint8_t* typeIds;       // image + type_ids_off (u32 items)
  const uint8_t* fieldIds;      // image + field_ids_off
  const uint8_t* methodIds;     // image + method_ids_off
  const uint8_t* protoIds;      // image + proto_ids_off
  const uint8_t* classDefs;     // image + class_defs_off (32-byte items)
  const uint8_t* linkData;      // image + link_off
  const uint8_t* classLookup;   // CLKP payload of an optimized image, else null
  const uint8_t* registerMaps;  // RMAP payload of an optimized image, else null (never read)
  const uint8_t* baseAddr;      // start of the DEX image (same as header)
  size_t classLookupLength;     // bytes of classLookup known to be readable: the CLKP
                                // payload size, or the size of an attached table
};

// Parses `length` bytes at `data`. A new DexFile, or null when refused: too
// short, allocation failure, bad optimized version, failed chunk walk,
// embedded image outside the input, bad magic or version, checksum mismatch
// (only with kDexVerifyChecksums, tolerated with kDexTolerateMismatch),
// file_size other than the image length (a shorter one tolerated with
// kDexTolerateMismatch), no classes.
DexFile* DexFile_FromMemory(const uint8_t* data, size_t length, uint32_t flags);

// Sets header, baseAddr and the seven table pointers from the header at
// `image`, which must hold kDexHeaderSize bytes. Checks nothing.
void DexFile_SetTablePointers(DexFile* dex, const uint8_t* image);

// true when the 8 magic bytes are "dex\n" then "035" or "036" and a zero byte.
bool DexHeader_CheckMagic(const uint8_t* header);

// Walks the chunks of an optimized image of `length` bytes from its
// optOffset; true when the end marker was reached. false when the chunk area
// starts at an address that is not a multiple of 8, or its length (to the end
// of the input) is below 8 or not a multiple of 4. Records the payload
// addresses of the class-lookup and register-map chunks (a later chunk of the
// same type replaces an earlier one). Every chunk header read lies inside the
// input, and every step advances by at least 8 bytes.
bool OptimizedDex_ParseChunks(const uint8_t* data, size_t length, DexFile* dex);

// Adler-32 of the image from offset 12, file_size - 12 bytes (none when
// file_size is below 12). The caller guarantees file_size readable bytes.
uint32_t DexHeader_ComputeChecksum(const uint8_t* header);

// Adler-32 from optHeader + depsOffset up to optHeader + optOffset +
// optLength (none when that end lies before the start). The caller
// guarantees that range readable; DexFile_FromMemory checks it first.
uint32_t OptimizedDex_ComputeChecksum(const uint8_t* optHeader);

// Frees the record, never the image. Null is ignored.
void DexFile_Free(DexFile* dex);

// ---- Bounded access for the readers of the tables ----

// A header field, for instance DexFile_HeaderU32(dex, kDexClassDefsSizeOffset).
inline uint32_t DexFile_HeaderU32(const DexFile* dex, size_t offset) {
  return DexReadU32(dex->header + offset);
}

// The image length every table reader bounds itself by: file_size.
inline uint32_t DexFile_ImageLength(const DexFile* dex) {
  return DexFile_HeaderU32(dex, kDexFileSizeOffset);
}

// The image as a cursor bounded by file_size: positioned reads and
// sub-readers at image offsets never leave the image.
inline ByteReader DexFile_Image(const DexFile* dex) {
  ByteReader image;
  ByteReader_Init(&image, dex->baseAddr, DexFile_ImageLength(dex));
  return image;
}

// true when `size` bytes from image offset `offset` lie wholly within the image.
inline bool DexFile_RangeInImage(const DexFile* dex, uint64_t offset, uint64_t size) {
  return FitsWithin(offset, size, DexFile_ImageLength(dex));
}

// The image offset of item `index` of a table at `tableOffset` with items of
// `itemSize` bytes, when the index is below `count` and the item lies within
// the image; otherwise false.
bool DexFile_TableItem(const DexFile* dex, uint32_t tableOffset, uint32_t count, uint32_t itemSize,
                       uint32_t index, uint32_t* itemOffset);

// The same item as a reader over exactly its `itemSize` bytes, for positioned
// reads at the item's field offsets (dex_format.h); false (nothing written)
// under the same conditions as DexFile_TableItem.
bool DexFile_TableItemReader(const DexFile* dex, uint32_t tableOffset, uint32_t count,
                             uint32_t itemSize, uint32_t index, ByteReader* item);

// A whole table of `count` items of `itemSize` bytes at image offset
// `tableOffset` as a reader over exactly its bytes, when it lies wholly
// within the image; otherwise false (nothing written). For readers that walk
// every item: one check bounds them all, and so whatever is sized from the
// count.
bool DexFile_TableReader(const DexFile* dex, uint32_t tableOffset, uint32_t count,
                         uint32_t itemSize, ByteReader* table);

// The data section [data_off, data_off + data_size) as a reader, with its
// offset at the string data of string `stringIdx`: the index is below
// string_ids_size, string_ids[stringIdx] lies within the image, the section
// lies within the image and the string data starts at or after data_off and
// not past the section's end. false when any check fails.
bool DexFile_StringData(const DexFile* dex, uint32_t stringIdx, ByteReader* data);

// The MUTF-8 bytes of string `stringIdx`, without its ULEB128 length prefix
// and terminating zero, after every check a reader owes: the index is below
// string_ids_size, string_ids[stringIdx] lies within the image, the data
// section [data_off, data_off + data_size) lies within the image, the string
// data starts inside it, and both the length prefix and the terminating zero
// come before its end. false when any check fails.
bool DexFile_GetStringBytes(const DexFile* dex, uint32_t stringIdx, const char** bytes,
                            size_t* length);

}  // namespace apkscan
