// The record layouts of a DEX image and of its optimized wrapper that the
// readers use, each field named once by its offset from the start of its
// record. All fields are little-endian; the item sizes are those of the
// fixed-size table items.
#pragma once

#include <cstddef>
#include <cstdint>

namespace apkscan {

// Size of the DEX header_item, the shortest acceptable image.
constexpr size_t kDexHeaderSize = 112;
// Size of the header of an optimized image.
constexpr size_t kOptimizedDexHeaderSize = 40;

// Offsets of the header_item fields the library reads.
constexpr size_t kDexMagicOffset = 0;
constexpr size_t kDexChecksumOffset = 8;
constexpr size_t kDexFileSizeOffset = 32;
constexpr size_t kDexLinkOffOffset = 48;
constexpr size_t kDexStringIdsSizeOffset = 56;
constexpr size_t kDexStringIdsOffOffset = 60;
constexpr size_t kDexTypeIdsSizeOffset = 64;
constexpr size_t kDexTypeIdsOffOffset = 68;
constexpr size_t kDexProtoIdsSizeOffset = 72;
constexpr size_t kDexProtoIdsOffOffset = 76;
constexpr size_t kDexFieldIdsSizeOffset = 80;
constexpr size_t kDexFieldIdsOffOffset = 84;
constexpr size_t kDexMethodIdsSizeOffset = 88;
constexpr size_t kDexMethodIdsOffOffset = 92;
constexpr size_t kDexClassDefsSizeOffset = 96;
constexpr size_t kDexClassDefsOffOffset = 100;
constexpr size_t kDexDataSizeOffset = 104;
constexpr size_t kDexDataOffOffset = 108;

// Item sizes of the tables.
constexpr uint32_t kDexStringIdSize = 4;
constexpr uint32_t kDexTypeIdSize = 4;
constexpr uint32_t kDexFieldIdSize = 8;
constexpr uint32_t kDexMethodIdSize = 8;
constexpr uint32_t kDexProtoIdSize = 12;
constexpr uint32_t kDexClassDefSize = 32;

// Offsets of the optimized header fields.
constexpr size_t kOptDexOffsetOffset = 8;
constexpr size_t kOptDexLengthOffset = 12;
constexpr size_t kOptDepsOffsetOffset = 16;
constexpr size_t kOptDepsLengthOffset = 20;
constexpr size_t kOptOptOffsetOffset = 24;
constexpr size_t kOptOptLengthOffset = 28;
constexpr size_t kOptFlagsOffset = 32;
constexpr size_t kOptChecksumOffset = 36;

// Chunk types of the optimized data; the four bytes, read from the most
// significant, spell the tag.
constexpr uint32_t kDexChunkClassLookup = 0x434C4B50;  // "CLKP"
constexpr uint32_t kDexChunkRegisterMaps = 0x524D4150;  // "RMAP"
constexpr uint32_t kDexChunkEnd = 0x41454E44;           // "AEND"

// Offsets inside the table items.
constexpr size_t kDexStringIdDataOffOffset = 0;        // string_id_item: u32 string_data_off
constexpr size_t kDexTypeIdDescriptorIdxOffset = 0;    // type_id_item: u32 descriptor_idx
constexpr size_t kDexClassDefClassIdxOffset = 0;       // class_def_item: u32 class_idx
constexpr size_t kDexClassDefSuperclassIdxOffset = 8;  // class_def_item: u32 superclass_idx
constexpr size_t kDexClassDefClassDataOffOffset = 24;  // class_def_item: u32 class_data_off

// The code_item header, followed by insns_size 16-bit instruction units.
constexpr size_t kDexCodeItemHeaderSize = 16;
constexpr size_t kDexCodeItemRegistersSizeOffset = 0;  // u16 registers_size
constexpr size_t kDexCodeItemTriesSizeOffset = 6;      // u16 tries_size
constexpr size_t kDexCodeItemInsnsSizeOffset = 12;     // u32 insns_size, in 16-bit units
constexpr size_t kDexCodeUnitSize = 2;                 // bytes of one instruction unit

// One try_item.
constexpr size_t kDexTryItemSize = 8;
constexpr size_t kDexTryItemStartAddrOffset = 0;       // u32 start_addr
constexpr size_t kDexTryItemInsnCountOffset = 4;       // u16 insn_count
constexpr size_t kDexTryItemHandlerOffOffset = 6;      // u16 handler_off

// The optimized wrapper's magic and version, at the start of its header.
constexpr size_t kOptMagicOffset = 0;
constexpr size_t kOptVersionOffset = 4;

// One chunk of the optimized data: a type word, a size word and the payload,
// padded to the chunk alignment.
constexpr size_t kDexChunkTypeOffset = 0;
constexpr size_t kDexChunkSizeOffset = 4;
constexpr size_t kDexChunkHeaderSize = 8;
constexpr size_t kDexChunkAlignment = 8;

// The class-lookup record (the payload of a class-lookup chunk): a header of
// two words, then numEntries entries.
constexpr size_t kDexClassLookupSizeOffset = 0;        // i32 size of the record in bytes
constexpr size_t kDexClassLookupNumEntriesOffset = 4;  // i32 numEntries
constexpr size_t kDexClassLookupHeaderSize = 8;
constexpr size_t kDexClassLookupEntrySize = 12;
constexpr size_t kDexClassLookupEntryHashOffset = 0;        // u32 descriptor hash
constexpr size_t kDexClassLookupEntryDescriptorOffset = 4;  // i32 descriptor offset; 0: empty
constexpr size_t kDexClassLookupEntryClassDefOffset = 8;    // i32 class_def_item offset

}  // namespace apkscan
