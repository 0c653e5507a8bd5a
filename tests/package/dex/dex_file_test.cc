/*
 * Builds small DEX and optimized images in memory, damages chosen fields, and checks which ones
 * the parser accepts and what the resulting DexFile points to. Most tests follow one path: a
 * builder makes a valid image, a few header words are overwritten in place, and Parse hands the
 * bytes to DexFile_FromMemory. An accepted DexFile points into the caller's byte vector, so that
 * vector has to outlive it. The later tests call the checksum, chunk walk, string and table
 * readers directly, with limits placed on either side of a boundary.
 */
#include "package/dex/dex_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/package/dex/dex_builder.h"

namespace apkscan {
namespace {

using apkscan_test::DexBuilder;
using apkscan_test::GetU32;
using apkscan_test::HeaderOnlyDex;
using apkscan_test::OptChunk;
using apkscan_test::OptimizedDex;
using apkscan_test::PutU32;

struct DexDeleter {
  // Runs only for a non-null pointer, because unique_ptr skips its deleter on null; a refused
  // image therefore never reaches DexFile_Free.
  void operator()(DexFile* dex) const { DexFile_Free(dex); }
};
using DexPtr = std::unique_ptr<DexFile, DexDeleter>;

// A refused image gives an empty DexPtr, so the tests can use the result as a boolean. Keep the
// vector in a named variable declared before the DexPtr when the result is used later: the parsed
// pointers lead into it, and the DexPtr is then destroyed first.
DexPtr Parse(const std::vector<uint8_t>& bytes, uint32_t flags = 0) {
  return DexPtr(DexFile_FromMemory(bytes.data(), bytes.size(), flags));
}

// Gives 216 bytes: header 112, two string_ids up to 120, two type_ids up to 128, two class_defs up
// to 192, then two strings of 11 bytes each (length, nine characters, zero) ending at 214 and
// padded to 216. The checksum field stays zero until FixChecksum fills it.
std::vector<uint8_t> SmallDex() {
  DexBuilder b;
  b.addClass("Lcom/a/B;");
  b.addClass("Lcom/a/C;");
  return b.build();
}

// Call this after the other edits, since a later change to any byte from 12 on makes the stored
// sum stale.
void FixChecksum(std::vector<uint8_t>* image) {
  uLong a = adler32(0L, Z_NULL, 0);
  // The sum starts at byte 12, past the magic and the checksum field itself, so storing the result
  // at offset 8 does not change what was summed.
  a = adler32(a, image->data() + 12, static_cast<uInt>(image->size() - 12));
  PutU32(image, 8, static_cast<uint32_t>(a));
}

TEST(DexFileTest, AcceptsWellFormedImageAndSetsTablePointers) {
  std::vector<uint8_t> image = SmallDex();
  DexPtr dex = Parse(image);
  ASSERT_TRUE(dex);
  const uint8_t* base = image.data();
  EXPECT_EQ(dex->header, base);
  EXPECT_EQ(dex->baseAddr, base);
  EXPECT_EQ(dex->optHeader, nullptr);
  EXPECT_EQ(dex->stringIds, base + GetU32(image, DexBuilder::kStringIdsOff));
  EXPECT_EQ(dex->typeIds, base + GetU32(image, DexBuilder::kTypeIdsOff));
  EXPECT_EQ(dex->classDefs, base + GetU32(image, DexBuilder::kClassDefsOff));
  EXPECT_EQ(dex->classLookup, nullptr);
  EXPECT_EQ(dex->registerMaps, nullptr);
  EXPECT_EQ(DexFile_ImageLength(dex.get()), image.size());
}

TEST(DexFileTest, LengthLimits) {
  std::vector<uint8_t> header = HeaderOnlyDex();
  EXPECT_TRUE(Parse(header)) << "a 112-byte header-only image with one class is accepted";
  std::vector<uint8_t> shorter(header.begin(), header.begin() + 111);
  // file_size is lowered along with the length, so the two agree and only the 112-byte minimum can
  // refuse the image.
  PutU32(&shorter, 32, 111);
  shorter.resize(111);
  EXPECT_FALSE(Parse(shorter));
  // Called without Parse because a vector cannot stand for a null pointer with length zero.
  EXPECT_EQ(DexFile_FromMemory(nullptr, 0, 0), nullptr);
}

TEST(DexFileTest, MagicAndVersion) {
  struct Case {
    const char* magic;
    bool accepted;
  } cases[] = {
      {"dex\n035", true}, {"dex\n036", true}, {"dex\n037", false}, {"dex\n038", false},
      {"dex\n039", false}, {"dex\n034", false}, {"Dex\n035", false}, {"dex 035", false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = HeaderOnlyDex();
    // Copies seven bytes only, which leaves the zero at offset 7 in place; the magic and version
    // alone decide each case.
    std::memcpy(image.data(), c.magic, 7);
    EXPECT_EQ(static_cast<bool>(Parse(image)), c.accepted) << c.magic;
    EXPECT_EQ(DexHeader_CheckMagic(image.data()), c.accepted) << c.magic;
  }
  // The version must be followed by a zero byte.
  std::vector<uint8_t> image = HeaderOnlyDex();
  image[7] = '0';
  EXPECT_FALSE(Parse(image));
}

TEST(DexFileTest, FileSizeMustEqualImageLength) {
  std::vector<uint8_t> image = SmallDex();
  uint32_t real = static_cast<uint32_t>(image.size());
  // For the 216-byte image these are 215, 217, zero and the 32-bit maximum: just below, just
  // above, and both extremes.
  for (uint32_t declared : {real - 1, real + 1, 0u, 0xFFFFFFFFu}) {
    PutU32(&image, DexBuilder::kFileSize, declared);
    EXPECT_FALSE(Parse(image)) << declared;
  }
  // With the tolerate flag a shorter file_size is accepted, a longer one never.
  PutU32(&image, DexBuilder::kFileSize, real - 4);
  EXPECT_TRUE(Parse(image, kDexTolerateMismatch));
  PutU32(&image, DexBuilder::kFileSize, real + 4);
  EXPECT_FALSE(Parse(image, kDexTolerateMismatch));
  EXPECT_FALSE(Parse(image, kDexVerifyChecksums | kDexTolerateMismatch));
}

TEST(DexFileTest, NoClassesIsRefused) {
  std::vector<uint8_t> image = HeaderOnlyDex();
  // Offset 96 is the class count, which HeaderOnlyDex sets to 1; it is the only difference from an
  // image that is accepted.
  PutU32(&image, 96, 0);
  EXPECT_FALSE(Parse(image));
}

TEST(DexFileTest, HeaderChecksumOnlyWhenAsked) {
  std::vector<uint8_t> image = SmallDex();
  FixChecksum(&image);
  EXPECT_EQ(DexHeader_ComputeChecksum(image.data()), GetU32(image, 8));
  EXPECT_TRUE(Parse(image, kDexVerifyChecksums));
  // Flips one bit of the stored sum and leaves the summed bytes alone, so nothing but the checksum
  // comparison can notice.
  image[8] ^= 1;
  EXPECT_TRUE(Parse(image)) << "a wrong checksum does not matter without flag bit 0";
  EXPECT_FALSE(Parse(image, kDexVerifyChecksums));
  // The tolerate flag overrides a failed checksum even when verification was asked for.
  EXPECT_TRUE(Parse(image, kDexVerifyChecksums | kDexTolerateMismatch));
}

TEST(DexFileTest, HeaderChecksumOfTinyFileSizeReadsNothing) {
  std::vector<uint8_t> image = HeaderOnlyDex();
  // The function gets no length and has to rely on file_size. With 4 there, subtracting the 12
  // skipped bytes in unsigned 32-bit arithmetic would give 0xFFFFFFF8, a read far past the image.
  PutU32(&image, 32, 4);
  EXPECT_EQ(DexHeader_ComputeChecksum(image.data()), 1u) << "Adler-32 of no bytes";
}

TEST(DexFileTest, OptimizedImageIsUnwrapped) {
  std::vector<uint8_t> dexImage = SmallDex();
  // The unknown first chunk has to be stepped over, padding included: it starts at 264, its 8-byte
  // header and 3 payload bytes end at 275, and the next chunk starts at 280.
  std::vector<uint8_t> opt = OptimizedDex(dexImage, {{0x11111111, {1, 2, 3}},
                                                     {kDexChunkRegisterMaps, {9, 9, 9, 9, 9, 9, 9, 9}}});
  DexPtr dex = Parse(opt);
  ASSERT_TRUE(dex);
  EXPECT_EQ(dex->optHeader, opt.data());
  EXPECT_EQ(dex->header, opt.data() + 40);
  EXPECT_EQ(dex->baseAddr, opt.data() + 40);
  EXPECT_EQ(dex->classLookup, nullptr);
  ASSERT_NE(dex->registerMaps, nullptr);
  // The recorded pointer leads to the chunk's payload, past the type and size words.
  EXPECT_EQ(dex->registerMaps[0], 9);
}

TEST(DexFileTest, OptimizedImageRecordsTheLaterClassLookup) {
  std::vector<uint8_t> opt = OptimizedDex(
      SmallDex(), {{kDexChunkClassLookup, {1, 1, 1, 1}}, {kDexChunkClassLookup, {2, 2, 2, 2}}});
  DexPtr dex = Parse(opt);
  ASSERT_TRUE(dex);
  ASSERT_NE(dex->classLookup, nullptr);
  EXPECT_EQ(dex->classLookup[0], 2);
}

TEST(DexFileTest, OptimizedImageRefusals) {
  std::vector<uint8_t> dexImage = SmallDex();
  std::vector<uint8_t> good = OptimizedDex(dexImage, {});
  // The unmodified image has to pass first; otherwise the refusals below would prove nothing about
  // the field each case changes.
  ASSERT_TRUE(Parse(good));

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"version 035", OptimizedDex(dexImage, {}, true, "035")});
  // The chunk is well formed, but the walk reaches the end of the area without meeting the end
  // marker.
  cases.push_back({"no end marker", OptimizedDex(dexImage, {{0x11111111, {1}}}, false)});
  cases.push_back({"no chunks at all", OptimizedDex(dexImage, {}, false)});
  {
    std::vector<uint8_t> b = good;
    PutU32(&b, 8, static_cast<uint32_t>(b.size() + 1));
    cases.push_back({"dexOffset past the input", b});
  }
  {
    std::vector<uint8_t> b = good;
    // The image is 272 bytes long, so 40 + 272 = 312 lies past its end although the length alone
    // does not exceed the input.
    PutU32(&b, 12, static_cast<uint32_t>(b.size()));
    cases.push_back({"dexOffset + dexLength past the input", b});
  }
  {
    std::vector<uint8_t> b = good;
    // The sum is 0x100000010, which becomes 0x10 in 32 bits and would pass a bounds check done at
    // that width.
    PutU32(&b, 8, 0xFFFFFFF0u);
    PutU32(&b, 12, 0x20u);
    cases.push_back({"dexOffset + dexLength wraps in 32 bits", b});
  }
  {
    std::vector<uint8_t> b = good;
    PutU32(&b, 12, 111);
    cases.push_back({"dexLength below the header size", b});
  }
  {
    std::vector<uint8_t> b = good;
    PutU32(&b, 24, static_cast<uint32_t>(b.size()));
    cases.push_back({"optOffset at the end", b});
  }
  {
    std::vector<uint8_t> b = good;
    PutU32(&b, 24, GetU32(b, 24) + 4);
    cases.push_back({"optOffset not 8-byte aligned", b});
  }
  {
    std::vector<uint8_t> b = good;
    // The extra byte keeps the longer area inside the input: 264 + 9 = 273, the new size. Only the
    // odd length is left to refuse.
    b.push_back(0);
    PutU32(&b, 28, GetU32(b, 28) + 1);
    cases.push_back({"chunk area not a multiple of 4", b});
  }
  // A chunk whose size is close to 2^32: the next chunk falls outside the area.
  cases.push_back({"huge chunk size",
                   OptimizedDex(dexImage, {{0x11111111, {1, 2, 3, 4}, 0xFFFFFFF9u}})});
  // OptChunk treats 0xFFFFFFFF as "write the real size", so one is subtracted and 0xFFFFFFFE is
  // stored. Rounding that up to a multiple of 8 in 32 bits gives 0, which would move the walk on
  // by the chunk header alone.
  cases.push_back({"chunk size 2^32-1",
                   OptimizedDex(dexImage, {{0x11111111, {1, 2, 3, 4}, 0xFFFFFFFFu - 1}})});
  for (const Case& c : cases) EXPECT_FALSE(Parse(c.bytes)) << c.what;
}

TEST(DexFileTest, ChunkWalkBounds) {
  // A chunk whose header ends the area has its payload at the end: refused.
  std::vector<uint8_t> opt = OptimizedDex(SmallDex(), {});
  size_t endMarker = GetU32(opt, 24);
  // Overwrites only the type word. The size word stays zero, so the chunk at 264 ends at 272,
  // exactly where the input ends.
  PutU32(&opt, endMarker, 0x11111111);
  DexFile dex = {};
  EXPECT_FALSE(OptimizedDex_ParseChunks(opt.data(), opt.size(), &dex));
  PutU32(&opt, endMarker, kDexChunkEnd);
  EXPECT_TRUE(OptimizedDex_ParseChunks(opt.data(), opt.size(), &dex));
  // The end marker needs only its type word, but the area at least 8 bytes.
  std::vector<uint8_t> trimmed(opt.begin(), opt.end() - 4);
  EXPECT_FALSE(OptimizedDex_ParseChunks(trimmed.data(), trimmed.size(), &dex));
  std::vector<uint8_t> withChunk = OptimizedDex(SmallDex(), {{0x11111111, {1, 2, 3, 4}}});
  trimmed.assign(withChunk.begin(), withChunk.end() - 4);
  // Here the end marker starts at 280 and the input is cut at 284. Its type word is whole and the
  // area still holds 20 bytes, so the missing size word does not matter.
  EXPECT_TRUE(OptimizedDex_ParseChunks(trimmed.data(), trimmed.size(), &dex));
}

TEST(DexFileTest, OptimizedChecksum) {
  std::vector<uint8_t> dexImage = SmallDex();
  // Done before wrapping, so that the copy inside the optimized image already carries a valid
  // checksum of its own.
  FixChecksum(&dexImage);
  std::vector<uint8_t> opt = OptimizedDex(dexImage, {{kDexChunkClassLookup, {5, 6, 7, 8}}});
  uint32_t deps = GetU32(opt, 16);
  uint32_t end = GetU32(opt, 24) + GetU32(opt, 28);
  // The sum runs from the dependency data at 256 to the end of the chunk area at 288. The field at
  // offset 36 lies outside that range, so storing the sum there does not disturb it.
  uLong a = adler32(adler32(0L, Z_NULL, 0), opt.data() + deps, end - deps);
  PutU32(&opt, 36, static_cast<uint32_t>(a));
  EXPECT_EQ(OptimizedDex_ComputeChecksum(opt.data()), static_cast<uint32_t>(a));
  EXPECT_TRUE(Parse(opt, kDexVerifyChecksums));
  opt[36] ^= 1;
  EXPECT_TRUE(Parse(opt));
  EXPECT_FALSE(Parse(opt, kDexVerifyChecksums));
  EXPECT_TRUE(Parse(opt, kDexVerifyChecksums | kDexTolerateMismatch));
  // A checksum range reaching past the input is a mismatch, never a read.
  opt[36] ^= 1;
  // The right checksum was restored first, so the refusal below comes from the range and not from
  // the flipped bit.
  PutU32(&opt, 16, 0xFFFFFF00u);
  EXPECT_FALSE(Parse(opt, kDexVerifyChecksums));
  EXPECT_TRUE(Parse(opt, kDexVerifyChecksums | kDexTolerateMismatch));
}

TEST(DexFileTest, StringAndTableReadersAreBounded) {
  DexBuilder b;
  b.strings = {"abc", "", "Lx;"};
  b.types = {2};
  b.classes = {0};
  std::vector<uint8_t> image = b.build();
  DexPtr dex = Parse(image);
  ASSERT_TRUE(dex);
  const char* bytes = nullptr;
  size_t length = 99;
  ASSERT_TRUE(DexFile_GetStringBytes(dex.get(), 0, &bytes, &length));
  EXPECT_EQ(std::string(bytes, length), "abc");
  ASSERT_TRUE(DexFile_GetStringBytes(dex.get(), 1, &bytes, &length));
  // The previous call left 3 in length, so zero here shows that an empty string still writes its
  // length.
  EXPECT_EQ(length, 0u);
  EXPECT_FALSE(DexFile_GetStringBytes(dex.get(), 3, &bytes, &length)) << "index = count";

  uint32_t item;
  EXPECT_TRUE(DexFile_TableItem(dex.get(), GetU32(image, DexBuilder::kTypeIdsOff), 1, 4, 0, &item));
  EXPECT_FALSE(DexFile_TableItem(dex.get(), GetU32(image, DexBuilder::kTypeIdsOff), 1, 4, 1, &item));
  // The huge count lets index 0 through, leaving the offset to decide: 0xFFFFFFFF + 32 wraps to 31
  // in 32 bits and would look valid.
  EXPECT_FALSE(DexFile_TableItem(dex.get(), 0xFFFFFFFFu, 0xFFFFFFFFu, 32, 0, &item));
  // The image is 172 bytes long; an item at 169 would end at 173.
  EXPECT_FALSE(DexFile_TableItem(dex.get(), static_cast<uint32_t>(image.size() - 3), 1, 4, 0, &item));
}

// The reader form spans exactly the item the offset form names, and both
// refuse the same items: bounded by file_size, not by the bytes handed over.
TEST(DexFileTest, TableItemReaderSpansExactlyTheItem) {
  DexBuilder b;
  b.strings = {"abc", "Lx;"};
  b.types = {1};
  b.classes = {0};
  std::vector<uint8_t> image = b.build();
  const uint32_t size = static_cast<uint32_t>(image.size());
  // The image claims 16 bytes fewer than it is given: they are not its own.
  PutU32(&image, 32, size - 16);
  DexPtr dex = Parse(image, kDexTolerateMismatch);
  ASSERT_TRUE(dex);
  const uint32_t typeIds = GetU32(image, DexBuilder::kTypeIdsOff);
  struct Case {
    uint32_t tableOffset, count, itemSize, index;
    bool found;
  } cases[] = {
      {typeIds, 1, 4, 0, true},
      {typeIds, 1, 4, 1, false},                       // index = count
      {size - 20, 1, 4, 0, true},                      // ends at file_size
      {size - 19, 1, 4, 0, false},                     // one byte past file_size
      {size - 8, 1, 4, 0, false},                      // inside the bytes, past file_size
      {0, 0xFFFFFFFFu, 32, 0x08000000u, false},        // index * size wraps 32 bits
      {0xFFFFFFFFu, 0xFFFFFFFFu, 32, 0, false},
      {0, 1, 0, 0, true},                              // an empty item at the start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "table " << c.tableOffset << " index " << c.index);
    uint32_t offset = 0;
    ByteReader item{};
    ASSERT_EQ(DexFile_TableItem(dex.get(), c.tableOffset, c.count, c.itemSize, c.index, &offset),
              c.found);
    ASSERT_EQ(DexFile_TableItemReader(dex.get(), c.tableOffset, c.count, c.itemSize, c.index,
                                      &item),
              c.found);
    // The outputs are compared only after success, as a refused item has no offset or span to
    // check.
    if (!c.found) continue;
    EXPECT_EQ(offset, c.tableOffset + c.index * c.itemSize);
    EXPECT_EQ(item.data, image.data() + offset);
    EXPECT_EQ(item.size, c.itemSize);
    EXPECT_EQ(item.offset, 0u);
  }
  ByteReader typeId;
  ASSERT_TRUE(DexFile_TableItemReader(dex.get(), typeIds, 1, kDexTypeIdSize, 0, &typeId));
  uint32_t descriptorIdx = 0;
  EXPECT_TRUE(ByteReader_Le32At(&typeId, kDexTypeIdDescriptorIdxOffset, &descriptorIdx));
  // The type entry holds index 1, the place of "Lx;" in the string table.
  EXPECT_EQ(descriptorIdx, 1u);
  // Four bytes read from offset 1 would end at 5, beyond the four-byte type_id, even though the
  // image itself continues. The reader is bounded by its item.
  EXPECT_FALSE(ByteReader_Le32At(&typeId, 1, &descriptorIdx)) << "a field past the item";
}

// A whole table is one reader when every item lies within file_size, and no
// reader at all otherwise: a count whose product wraps 32 bits is refused.
TEST(DexFileTest, TableReaderCoversTheWholeTableOrNothing) {
  std::vector<uint8_t> image = SmallDex();
  const uint32_t size = static_cast<uint32_t>(image.size());
  // The 216-byte image now claims 200 bytes, so 50 items of four bytes fill it exactly and 51
  // would need 204.
  PutU32(&image, 32, size - 16);
  DexPtr dex = Parse(image, kDexTolerateMismatch);
  ASSERT_TRUE(dex);
  const uint32_t fileSize = size - 16;
  struct Case {
    uint32_t tableOffset, count, itemSize;
    bool found;
  } cases[] = {
      {0, fileSize / 4, 4, true},               // the whole image
      {0, fileSize / 4 + 1, 4, false},          // one item past file_size
      {fileSize - 32, 1, 32, true},             // the last item ends at file_size
      {fileSize - 31, 1, 32, false},
      {fileSize, 0, 32, true},                  // an empty table at the end
      {fileSize + 1, 0, 32, false},             // an empty table past it
      {0, 0x08000001u, 32, false},              // count * size wraps 32 bits
      {0, 0xFFFFFFFFu, 0, true},                // items of no size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "table " << c.tableOffset << " count " << c.count);
    ByteReader table{};
    // For the count 0x08000001 the product with 32 is 2^32 + 32; cut to 32 bits it would be 32 and
    // seem to fit. With an item size of zero even the largest count needs no bytes and is
    // accepted.
    ASSERT_EQ(DexFile_TableReader(dex.get(), c.tableOffset, c.count, c.itemSize, &table), c.found);
    if (!c.found) continue;
    EXPECT_EQ(table.data, image.data() + c.tableOffset);
    // The cast makes the expected product 64 bits wide, so the test's own arithmetic cannot wrap
    // and hide a wrong size.
    EXPECT_EQ(table.size, uint64_t{c.count} * c.itemSize);
    EXPECT_EQ(table.offset, 0u);
  }
}

}  // namespace
}  // namespace apkscan
