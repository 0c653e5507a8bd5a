// Lookups over a parsed DEX image: primitive-type descriptors, a string
// accessor, the class lookup table with lookup by descriptor, the size of a
// code_item with its tries and catch handlers, the search for the handler that
// covers an address, and an ordered map from data offsets to item types.
//
// Every function that reads the image takes the DexFile and image offsets,
// never bare pointers, and reads nothing outside the image [0, file_size):
// it reads through the bounded cursor of primitives/byte_reader.h over the
// image (DexFile_Image), each table, table item, string and catch-handler
// list as a sub-reader over its own bytes, so that a read past any of them
// fails, and a failed read gives the function's failure result (null,
// kDexNotFound or false). Plain records and free functions; memory
// is malloc'ed and released with free; nothing throws or logs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "package/dex/dex_file.h"

namespace apkscan {

// ---- Statuses ----

// The results of the lookups that are not a value, one line each: name,
// value, text. The lookups that return an offset, size or count return
// kDexNotFound when there is no such value or a check failed.
#define APKSCAN_DEX_STATUS_LIST(V) \
  V(kDexNotFound, -1, "not found")

enum DexStatus : int {
#define APKSCAN_DEX_STATUS_ENUM(name, value, text) name = value,
  APKSCAN_DEX_STATUS_LIST(APKSCAN_DEX_STATUS_ENUM)
#undef APKSCAN_DEX_STATUS_ENUM
};

// The text of a DexStatus value, or null for any other value (every offset,
// size and count a lookup returns is 0 or above).
const char* DexStatusName(int status);

// ---- Primitive types ----

enum DexPrimitiveType : int32_t {
  kDexTypeNotPrimitive = 0,
  kDexTypeVoid = 1,
  kDexTypeBoolean = 2,
  kDexTypeByte = 3,
  kDexTypeShort = 4,
  kDexTypeChar = 5,
  kDexTypeInt = 6,
  kDexTypeLong = 7,
  kDexTypeFloat = 8,
  kDexTypeDouble = 9,
};

// "V", "Z", "B", "S", "C", "I", "J", "F", "D" for void to double; null otherwise.
const char* Dex_PrimitiveDescriptor(DexPrimitiveType t);

// The first character of Dex_PrimitiveDescriptor, or 0.
char Dex_PrimitiveDescriptorChar(DexPrimitiveType t);

// The descriptor of the boxing class of boolean to double
// ("Ljava/lang/Boolean;" ... "Ljava/lang/Double;"); null otherwise (void too).
const char* Dex_BoxedDescriptor(DexPrimitiveType t);

// The type of a descriptor character ('V' void ... 'D' double); any other, 0.
DexPrimitiveType Dex_PrimitiveTypeFromChar(char c);

// ---- Strings ----

// The MUTF-8 bytes of string `index`, NUL-terminated inside the image, with
// its ULEB128 UTF-16 length stored to `utf16Length`. Null, with nothing
// stored, when the index is not below string_ids_size, the string_id or the
// data section lies outside the image, the string data lies outside the data
// section, or the length or the terminating zero runs past the section's end.
const char* DexFile_StringAndLength(const DexFile* dex, uint32_t index, uint32_t* utf16Length);

// ---- Class lookup table ----

// The record held by an optimized image's class-lookup chunk, or built by
// DexFile_CreateClassLookup: `size` bytes in all, 8 + 12 * numEntries, with
// numEntries a power of two. Offsets are from the image start; an entry whose
// descriptorOffset is 0 is empty.
struct DexClassLookupEntry {
  uint32_t classDescriptorHash;
  int32_t classDescriptorOffset;
  int32_t classDefOffset;
};

struct DexClassLookup {
  int32_t size;
  int32_t numEntries;
  DexClassLookupEntry table[1];  // numEntries entries
};


// h = 1, then h = h * 31 + byte over the descriptor's unsigned bytes (32-bit).
uint32_t Dex_ClassDescriptorHash(const char* descriptor);

// A new zero-filled table of the smallest power of two not below
// 2 * class_defs_size entries holding every class whose descriptor passes the
// table readers' checks (class_idx below type_ids_size, descriptor_idx below
// string_ids_size, string data inside the data section and terminated there);
// a class that fails one is left out and cannot be found. Null when the
// class_defs table does not lie within the image, when the record would not
// fit its signed 32-bit size, or when it cannot be allocated. Released with
// free.
DexClassLookup* DexFile_CreateClassLookup(const DexFile* dex);

// Attaches a table made by DexFile_CreateClassLookup to `dex` as its class
// lookup (the caller keeps ownership and frees it after the DexFile).
void DexFile_SetClassLookup(DexFile* dex, const DexClassLookup* lookup);

// The class_def_item of the class whose descriptor equals `descriptor`, found
// through dex->classLookup, or null. The table is trusted no further than its
// recorded length (dex->classLookupLength: the chunk payload of an optimized
// image, or the size of an attached table): its header and every entry probed
// must lie within that length, the probe visits each entry at most once, and
// an entry is followed only when its descriptor is a NUL-terminated string
// inside the image and its class_def offset is an item of the class_defs
// table. An entry failing these checks is passed over.
const uint8_t* DexFile_FindClass(const DexFile* dex, const char* descriptor);

// ---- Code items ----
//
// A code_item at image offset `codeOffset`: u16 registers_size, ins_size,
// outs_size, tries_size, u32 debug_info_off, insns_size, the instructions
// (insns_size 16-bit units), then, when tries_size is not 0, two bytes of
// padding when the instructions end off a 4-byte boundary of the image, the
// try_items (u32 start_addr, u16 insn_count, u16 handler_off) and the
// catch-handler list: a ULEB128 handler count and that many
// encoded_catch_handlers.

// The layouts of the code_item header and the try_item are in dex_format.h.

// The size in bytes of the code_item with its tries and catch handlers, or kDexNotFound
// when any of it lies outside the image. Without tries it ends with its
// instructions: the two bytes of padding belong to the tries.
int64_t DexCode_Size(const DexFile* dex, uint32_t codeOffset);

// The handler count that starts the catch-handler list (0 when tries_size is
// 0), or kDexNotFound when the list's start lies outside the image.
int64_t DexCode_HandlersSize(const DexFile* dex, uint32_t codeOffset);

// The byte length (1 to 5) of that count (0 when tries_size is 0), or kDexNotFound.
int32_t DexCode_FirstHandlerOffset(const DexFile* dex, uint32_t codeOffset);

// The image offset of the catch-handler list (the end of the try_items), or
// kDexNotFound when tries_size is 0 or the code item or its tries lie outside the image.
int64_t DexCode_HandlerDataOffset(const DexFile* dex, uint32_t codeOffset);

// The handler_off of the try_item covering `address`, by binary search over
// the try_items (sorted by start_addr), or kDexNotFound: no try covers it, tries_size is
// 0, or the code item or its tries lie outside the image.
int32_t DexTry_FindHandlerOffset(const DexFile* dex, uint32_t codeOffset, uint32_t address);

// The position inside one encoded_catch_handler. The first five fields are
// the handler's own; the bounds after them keep every read inside the image.
struct DexCatchIterator {
  const uint8_t* next;      // next encoded byte
  bool catchesAll;          // a catch-all address follows the typed pairs
  uint32_t countRemaining;  // typed pairs still to read
  uint32_t typeIdx;         // of the pair just read; 0xFFFFFFFF for the catch-all
  uint32_t address;         // of the pair just read
  ByteReader handlers;      // the catch-handler list to the end of the image, its offset
                            // that of `next`: nothing past the image is read
  bool failed;              // a read would have passed the end of the image
};

constexpr uint32_t kDexNoIndex = 0xFFFFFFFFu;

// Sets the iterator up at the handler `handlerOffset` bytes into the
// catch-handler list of the code item, decoding its SLEB128 count (0 or below:
// catch-all, with the magnitude as the number of typed pairs). false when the
// code item has no tries or the handler lies outside the image.
bool DexCatch_Init(DexCatchIterator* it, const DexFile* dex, uint32_t codeOffset,
                   uint32_t handlerOffset);

// Reads the next handler into typeIdx and address: the typed pairs first,
// then the catch-all (typeIdx kDexNoIndex). false at the end of the handler,
// or when a read would pass the image (then `failed` is set).
bool DexCatch_Next(DexCatchIterator* it);

// Walks the handler to its end and returns the end's offset from the start of
// the catch-handler list, or kDexNotFound when the walk would pass the image.
int64_t DexCatch_EndOffset(DexCatchIterator* it);

// ---- Data map ----

// Offsets in strictly ascending order with the type of the item at each;
// count <= max. One allocation with both arrays, released by DexDataMap_Free.
struct DexDataMap {
  uint32_t count;
  uint32_t max;
  uint32_t* offsets;
  uint16_t* types;
};

// A new empty map with room for `max` pairs, or null when it cannot be
// allocated.
DexDataMap* DexDataMap_New(uint32_t max);

// Appends the pair when the map is empty or the offset is above the last one,
// and there is room; otherwise leaves the map unchanged. true when appended.
bool DexDataMap_Add(DexDataMap* m, uint32_t offset, uint16_t type);

// The type stored with `offset` (binary search), or kDexNotFound.
int32_t DexDataMap_Get(const DexDataMap* m, uint32_t offset);

// Whether DexDataMap_Get gives exactly `type`.
bool DexDataMap_Verify(const DexDataMap* m, uint32_t offset, uint16_t type);

// Frees the map; null is ignored.
void DexDataMap_Free(DexDataMap* m);

}  // namespace apkscan
