/*
 * Checks the answers of the DEX lookup functions against independent references. The fixture tests
 * parse a dexdump listing and a table of code item bounds, then ask the library for the same
 * classes, sizes, try ranges and handlers. The other tests mostly make their input in memory: they
 * patch header fields, wrap a lookup table into an optimized image or append a hand-made code
 * item, then state the exact result or refusal. Byte vectors are declared before the DexFile
 * opened on them, so they outlive it.
 */
#include "package/dex/dex_lookup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/package/dex/dex_builder.h"

namespace apkscan {
namespace {

using apkscan_test::DexBuilder;
using apkscan_test::OptChunk;
using apkscan_test::OptimizedDex;
using apkscan_test::PutU32;

// Lets a unique_ptr release a DexFile through DexFile_Free, so that a failing ASSERT, which
// returns from the test at once, still frees it.
struct DexDeleter {
  void operator()(DexFile* dex) const { DexFile_Free(dex); }
};
using DexPtr = std::unique_ptr<DexFile, DexDeleter>;
// A class lookup is one malloc-style block, header and entries together, so a single free releases
// it. Tests keep ownership even after handing the raw pointer to DexFile_SetClassLookup.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using LookupPtr = std::unique_ptr<DexClassLookup, FreeDeleter>;

std::string DataPath(const std::string& name) {
  return std::string(APKSCAN_FIXTURE_DIR) + "/../package/dex/lookup_data/" + name;
}

// A path that cannot be opened gives an empty vector, not an error; the caller's later assertions
// have to notice it.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

uint32_t U32(const std::vector<uint8_t>& v, size_t at) { return apkscan_test::GetU32(v, at); }

// ---- What dexdump says about a fixture ----

struct DumpTry {
  // Addresses count 16-bit code units from the start of the method's instructions. The end is
  // exclusive: 0x0003 - 0x0007 covers units 3 to 6.
  uint32_t start = 0, end = 0;
  std::vector<std::pair<std::string, uint32_t>> handlers;  // "<any>" for the catch-all
};

struct DumpMethod {
  std::string name;
  // File offset of the code item header, taken from the bracketed number of the line that opens
  // the method's code.
  uint32_t codeOffset = 0;
  uint32_t insns = 0;
  std::vector<DumpTry> tries;
};

struct Dump {
  std::vector<std::string> classes;  // class_def order
  std::vector<DumpMethod> methods;   // those with code
};

// Reads the listing line by line as a small state machine: each recognised line either starts a
// method or adds to the method or try seen last, and other lines are skipped. An unreadable file
// gives an empty Dump, which the tests reject by its counts.
Dump ReadDexdump(const std::string& path) {
  std::ifstream in(path);
  Dump d;
  std::string line;
  const std::regex descriptor(R"(^  Class descriptor  : '(.*)'$)");
  const std::regex insns(R"(^      insns size    : (\d+) 16-bit code units$)");
  // Exactly six hex digits are accepted here, and four in the address patterns below. A fixture
  // with larger offsets or addresses would have lines that silently fail to match.
  const std::regex codeStart(R"(^([0-9a-f]{6}):\s+\|\[([0-9a-f]{6})\] (.*)$)");
  const std::regex range(R"(^        0x([0-9a-f]{4}) - 0x([0-9a-f]{4})$)");
  const std::regex handler(R"(^          (\S+) -> 0x([0-9a-f]{4})$)");
  std::smatch m;
  DumpMethod* current = nullptr;
  // The instruction count is printed before the line that creates the method, so it has to wait
  // here until there is a DumpMethod to hold it.
  uint32_t pendingInsns = 0;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, descriptor)) {
      d.classes.push_back(m[1]);
    } else if (std::regex_match(line, m, insns)) {
      pendingInsns = static_cast<uint32_t>(std::stoul(m[1]));
    } else if (std::regex_match(line, m, codeStart)) {
      d.methods.push_back(DumpMethod());
      // Taken anew after each push_back, because growing the vector may move its elements and
      // leave the former pointer dangling.
      current = &d.methods.back();
      current->name = m[3];
      current->codeOffset = static_cast<uint32_t>(std::stoul(m[2], nullptr, 16));
      current->insns = pendingInsns;
    } else if (current != nullptr && std::regex_match(line, m, range)) {
      DumpTry t;
      t.start = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
      t.end = static_cast<uint32_t>(std::stoul(m[2], nullptr, 16));
      current->tries.push_back(t);
    } else if (current != nullptr && !current->tries.empty() &&
               std::regex_match(line, m, handler)) {
      current->tries.back().handlers.emplace_back(
          m[1], static_cast<uint32_t>(std::stoul(m[2], nullptr, 16)));
    }
  }
  return d;
}

// code_off -> the offset where the next item of the file starts (baksmali).
std::map<uint32_t, uint32_t> ReadCodeItems(const std::string& path) {
  std::ifstream in(path);
  std::map<uint32_t, uint32_t> items;
  std::string line;
  // The first line holds column titles and is dropped; stoul would throw on such words.
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    std::string a, b;
    if (ss >> a >> b) {
      items[static_cast<uint32_t>(std::stoul(a, nullptr, 16))] =
          static_cast<uint32_t>(std::stoul(b, nullptr, 16));
    }
  }
  return items;
}

// The descriptor of type `typeIdx`, or "<any>" for the catch-all.
std::string TypeName(const DexFile* dex, uint32_t typeIdx) {
  // The catch-all has no type, so it must be picked out before the index is used on type_ids.
  if (typeIdx == kDexNoIndex) return "<any>";
  uint32_t item;
  if (!DexFile_TableItem(dex, DexFile_HeaderU32(dex, kDexTypeIdsOffOffset),
                         DexFile_HeaderU32(dex, kDexTypeIdsSizeOffset), kDexTypeIdSize, typeIdx,
                         &item)) {
    return "<bad type>";
  }
  // A type_id item is a single 32-bit string index, so a name takes two steps: type index to item,
  // then item to string. The length is not needed, hence the null.
  const char* s = DexFile_StringAndLength(dex, DexReadU32(dex->baseAddr + item), nullptr);
  return s == nullptr ? "<bad string>" : s;
}

// Lists the (type, address) pairs of one handler list in file order. Failures become marker
// entries, so a comparison with dexdump's list fails and shows why, where an empty or shortened
// list would tell less.
std::vector<std::pair<std::string, uint32_t>> Handlers(const DexFile* dex, uint32_t codeOffset,
                                                       uint32_t handlerOffset) {
  std::vector<std::pair<std::string, uint32_t>> out;
  DexCatchIterator it;
  if (!DexCatch_Init(&it, dex, codeOffset, handlerOffset)) return {{"<init failed>", 0}};
  while (DexCatch_Next(&it)) out.emplace_back(TypeName(dex, it.typeIdx), it.address);
  // DexCatch_Next returns false both at the proper end and on malformed data; the failed flag is
  // what tells the two apart.
  if (it.failed) out.emplace_back("<failed>", 0);
  return out;
}

// The parameter is the base name shared by a fixture's .dex file, its dexdump text and, for the
// code test, its table of code item bounds.
class DexdumpAgreement : public ::testing::TestWithParam<const char*> {};

// Takes each method with code and measures its item, then asks for the handler of each address
// inside and just past its instructions, and finally checks that the handler list ends where the
// item does.
TEST_P(DexdumpAgreement, CodeItemSizesTriesAndHandlers) {
  const std::string name = GetParam();
  const std::vector<uint8_t> bytes = ReadBytes(DataPath(name + ".dex"));
  DexPtr dex(DexFile_FromMemory(bytes.data(), bytes.size(), 0));
  ASSERT_NE(dex, nullptr);
  const Dump dump = ReadDexdump(DataPath(name + ".dexdump.txt"));
  const std::map<uint32_t, uint32_t> items = ReadCodeItems(DataPath(name + ".code_items.tsv"));
  ASSERT_FALSE(dump.methods.empty());
  // The table is keyed by offset, so with the count check for each method below this pairs methods
  // and items one to one. Two methods sharing a code item would make the totals differ.
  ASSERT_EQ(dump.methods.size(), items.size());
  int withTries = 0, catchAlls = 0;
  for (const DumpMethod& method : dump.methods) {
    SCOPED_TRACE(method.name);
    const uint32_t code = method.codeOffset;
    ASSERT_EQ(items.count(code), 1u);
    const int64_t size = DexCode_Size(dex.get(), code);
    ASSERT_GT(size, 0);
    // The item ends where the next begins, but for the padding to 4 bytes.
    const uint64_t next = items.at(code);
    // For example, an item of 22 bytes at 0x100 ends at 0x116; the next aligned item starts at
    // 0x118, a gap of 2.
    EXPECT_LE(code + static_cast<uint64_t>(size), next);
    EXPECT_LT(next - (code + static_cast<uint64_t>(size)), 4u);
    // In a code item header, insns_size is the 32-bit word at byte 12 and tries_size the 16-bit
    // word at byte 6.
    EXPECT_EQ(DexReadU32(dex->baseAddr + code + 12), method.insns);
    EXPECT_EQ(DexReadU16(dex->baseAddr + code + 6), method.tries.size());

    // Every address of every try range finds the handlers dexdump lists.
    std::set<int32_t> handlerOffsets;
    // One slot more than there are code units, so that the first address past the code is also
    // checked as uncovered.
    std::vector<bool> covered(method.insns + 1, false);
    for (const DumpTry& t : method.tries) {
      for (uint32_t a = t.start; a < t.end; ++a) {
        const int32_t h = DexTry_FindHandlerOffset(dex.get(), code, a);
        // Stops on a negative result, since the value is cast to unsigned for the next call.
        ASSERT_GE(h, 0) << a;
        EXPECT_EQ(Handlers(dex.get(), code, static_cast<uint32_t>(h)), t.handlers) << a;
        handlerOffsets.insert(h);
        covered[a] = true;
      }
      // Counted once per try, so a catch-all list shared by two tries adds 2.
      for (const auto& hd : t.handlers) catchAlls += hd.first == "<any>";
    }
    for (uint32_t a = 0; a <= method.insns; ++a) {
      if (!covered[a]) {
        EXPECT_EQ(DexTry_FindHandlerOffset(dex.get(), code, a), kDexNotFound) << a;
      }
    }
    EXPECT_EQ(DexTry_FindHandlerOffset(dex.get(), code, 0xFFFFFFFF), kDexNotFound);
    // Without tries there is no handler list at all. Its count and first offset are then a plain
    // 0, while the position of the list is kDexNotFound, and no iterator can be set up.
    if (method.tries.empty()) {
      EXPECT_EQ(DexCode_HandlersSize(dex.get(), code), 0);
      EXPECT_EQ(DexCode_FirstHandlerOffset(dex.get(), code), 0);
      EXPECT_EQ(DexCode_HandlerDataOffset(dex.get(), code), kDexNotFound);
      DexCatchIterator it;
      EXPECT_FALSE(DexCatch_Init(&it, dex.get(), code, 0));
      continue;
    }
    ++withTries;
    // Tools write each distinct handler list once, and only those the tries use.
    EXPECT_EQ(DexCode_HandlersSize(dex.get(), code), static_cast<int64_t>(handlerOffsets.size()));
    // Handler offsets are measured from the start of the handler list, which opens with a ULEB128
    // count. Below 128 lists that count takes one byte, so the first handler sits at offset 1.
    EXPECT_EQ(DexCode_FirstHandlerOffset(dex.get(), code), 1);
    // The last handler's end is the item's end.
    const int64_t list = DexCode_HandlerDataOffset(dex.get(), code);
    ASSERT_GT(list, 0);
    DexCatchIterator it;
    // Starts at the last handler in the data. DexCatch_EndOffset is relative to the handler list,
    // so adding the list's own offset gives a file offset that can be compared with the item's
    // end.
    ASSERT_TRUE(DexCatch_Init(&it, dex.get(), code, static_cast<uint32_t>(*handlerOffsets.rbegin())));
    EXPECT_EQ(list + DexCatch_EndOffset(&it), code + size);
  }
  // Keeps the test from passing emptily: were the fixture rebuilt without try blocks, the loops
  // above would have little to compare.
  if (name == "lookup") {
    EXPECT_EQ(withTries, 4);
    EXPECT_GE(catchAlls, 3);
  }
}

TEST_P(DexdumpAgreement, ClassLookupFindsEveryClass) {
  const std::string name = GetParam();
  const std::vector<uint8_t> bytes = ReadBytes(DataPath(name + ".dex"));
  DexPtr dex(DexFile_FromMemory(bytes.data(), bytes.size(), 0));
  ASSERT_NE(dex, nullptr);
  const Dump dump = ReadDexdump(DataPath(name + ".dexdump.txt"));
  ASSERT_EQ(dump.classes.size(), DexFile_HeaderU32(dex.get(), kDexClassDefsSizeOffset));
  // Building the table does not attach it. Lookups by name stay without a result until
  // DexFile_SetClassLookup is called below.
  LookupPtr lookup(DexFile_CreateClassLookup(dex.get()));
  ASSERT_NE(lookup, nullptr);
  // The table has the smallest power of two that is at least twice the class count. Five classes
  // give 16 entries, so 8 + 12 * 16 = 200 bytes.
  uint32_t entries = 1;
  while (entries < 2 * dump.classes.size()) entries <<= 1;
  EXPECT_EQ(lookup->numEntries, static_cast<int32_t>(entries));
  EXPECT_EQ(lookup->size, static_cast<int32_t>(8 + 12 * entries));
  int used = 0;
  // A descriptor offset of 0 marks an empty entry; no string can start there, since the file
  // header does. As many used entries as classes means that no class was dropped.
  for (int32_t i = 0; i < lookup->numEntries; ++i) used += lookup->table[i].classDescriptorOffset != 0;
  EXPECT_EQ(used, static_cast<int>(dump.classes.size()));

  EXPECT_EQ(DexFile_FindClass(dex.get(), dump.classes[0].c_str()), nullptr);  // none attached
  DexFile_SetClassLookup(dex.get(), lookup.get());
  for (size_t k = 0; k < dump.classes.size(); ++k) {
    // dexdump lists classes in class_def order and a class_def item takes 32 bytes, so the k-th
    // name must lead to exactly the k-th item.
    EXPECT_EQ(DexFile_FindClass(dex.get(), dump.classes[k].c_str()), dex->classDefs + 32 * k)
        << dump.classes[k];
  }
  for (const char* absent : {"", "Ljava/lang/Object;", "Lcom/example/lookup/Zeta;",
                             "Lcom/example/lookup/Alpha", "Lcom/example/lookup/Alpha;x", "L",
                             "I"}) {
    // The absent names include near misses, such as a real descriptor without its semicolon or
    // with one more character, so a match on a prefix is not enough.
    EXPECT_EQ(DexFile_FindClass(dex.get(), absent), nullptr) << absent;
  }
  EXPECT_EQ(DexFile_FindClass(dex.get(), nullptr), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DexdumpAgreement, ::testing::Values("lookup", "basic"));

TEST(DexStatusTest, NotFoundIsMinusOneAndNamed) {
  EXPECT_EQ(kDexNotFound, -1);
  EXPECT_STREQ(DexStatusName(kDexNotFound), "not found");
  EXPECT_EQ(DexStatusName(0), nullptr) << "0 is an offset, size or count";
}

TEST(DexStringTest, StringAndLengthReadsTheTable) {
  const std::vector<uint8_t> bytes = ReadBytes(DataPath("basic.dex"));
  DexPtr dex(DexFile_FromMemory(bytes.data(), bytes.size(), 0));
  ASSERT_NE(dex, nullptr);
  std::ifstream in(std::string(APKSCAN_FIXTURE_DIR) + "/expected/basic/classes.dex.strings");
  std::string expected;
  uint32_t index = 0;
  while (std::getline(in, expected)) {
    // Starts at a value that no string here has as its length, which shows that the call really
    // writes it.
    uint32_t utf16 = 0xABCD;
    const char* s = DexFile_StringAndLength(dex.get(), index, &utf16);
    ASSERT_NE(s, nullptr) << index;
    EXPECT_EQ(std::string(s), expected);
    EXPECT_EQ(utf16, expected.size());  // all ASCII
    ++index;
  }
  // Without this count, an expected-strings file that was empty or cut short would pass the loop
  // unnoticed.
  EXPECT_EQ(index, 23u);
  uint32_t untouched = 7;
  // The index is now 23, the first one past the table. A failed call must also leave the caller's
  // length alone.
  EXPECT_EQ(DexFile_StringAndLength(dex.get(), index, &untouched), nullptr);
  EXPECT_EQ(DexFile_StringAndLength(dex.get(), 0xFFFFFFFF, &untouched), nullptr);
  EXPECT_EQ(untouched, 7u);
}

TEST(DexStringTest, HostileStringTables) {
  DexBuilder b;
  b.addClass("Lcom/a/B;");
  const std::vector<uint8_t> good = b.build();
  const uint32_t stringIdsOff = U32(good, DexBuilder::kStringIdsOff);
  const uint32_t dataOff = U32(good, DexBuilder::kDataOff);
  // The first string_id item holds the file offset of string 0, the string that each case below
  // asks for.
  const uint32_t stringData = U32(good, stringIdsOff);
  // Each case damages one place of a sound image. The values sit close to a limit where they can:
  // dataOff - 1 is the last offset before the data section, and the size ending in + 5 closes that
  // section five bytes into string 0, before its zero byte.
  struct Case {
    const char* what;
    size_t at;        // header field or byte to patch
    uint32_t value;
    bool byte;
  } cases[] = {
      {"string_ids_off past the image", DexBuilder::kStringIdsOff, 0xFFFFFFF0, false},
      {"string data before the data section", stringIdsOff, dataOff - 1, false},
      {"string data past the image", stringIdsOff, 0x7FFFFFFF, false},
      {"data section past the image", DexBuilder::kDataSize, 0xFFFFFF00, false},
      {"data section too short for the zero", DexBuilder::kDataSize, stringData - dataOff + 5, false},
      {"length prefix that never ends", stringData, 0xFF, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = good;
    if (c.byte) {
      // Every byte from the string data to the end continues the ULEB128.
      for (size_t i = c.at; i < image.size(); ++i) image[i] = 0xFF;
    } else {
      PutU32(&image, c.at, c.value);
    }
    DexPtr dex(DexFile_FromMemory(image.data(), image.size(), 0));
    // Opening must still succeed: these faults are found when a string is read, not when the
    // header is parsed.
    ASSERT_NE(dex, nullptr) << c.what;
    uint32_t length = 99;
    EXPECT_EQ(DexFile_StringAndLength(dex.get(), 0, &length), nullptr) << c.what;
    EXPECT_EQ(length, 99u) << c.what;
  }
}

// ---- Class lookup from an optimized image's chunk ----

std::vector<uint8_t> LookupBytes(const DexFile* dex) {
  // Copies the finished table as raw bytes, using the size word in its own header, so that tests
  // can damage it and store it as a chunk. The dex must be one for which a table can be built.
  LookupPtr lookup(DexFile_CreateClassLookup(dex));
  const uint8_t* p = reinterpret_cast<const uint8_t*>(lookup.get());
  return std::vector<uint8_t>(p, p + lookup->size);
}

TEST(DexClassLookupTest, ChunkOfAnOptimizedImage) {
  const std::vector<uint8_t> plain = ReadBytes(DataPath("lookup.dex"));
  DexPtr plainDex(DexFile_FromMemory(plain.data(), plain.size(), 0));
  ASSERT_NE(plainDex, nullptr);
  const std::vector<uint8_t> table = LookupBytes(plainDex.get());
  const Dump dump = ReadDexdump(DataPath("lookup.dexdump.txt"));
  const uint32_t imageLength = static_cast<uint32_t>(plain.size());
  const uint32_t classDefsOff = U32(plain, DexBuilder::kClassDefsOff);
  // The entry that holds the first class, to damage its offsets.
  size_t first = 0;
  // Repeats the table's own probing: start at hash & mask and step by one, wrapping at the end.
  // With 16 entries the mask is 15, and slot 0 follows slot 15. Entry 3 starts at byte 8 + 12 * 3
  // = 44 and has its class_def offset at 52.
  const uint32_t mask = U32(table, 4) - 1;
  for (uint32_t slot = Dex_ClassDescriptorHash(dump.classes[0].c_str()) & mask;; slot = (slot + 1) & mask) {
    if (U32(table, 8 + 12 * slot + 8) == classDefsOff) {
      first = 8 + 12 * slot;
      break;
    }
  }
  struct Case {
    const char* what;
    size_t at;       // byte offset in the table; SIZE_MAX: none
    uint32_t value;
    uint32_t chunkSize;  // 0: the table's size
    // Damage to the table header makes the whole table unusable, so both flags are false. Damage
    // to one entry may cost that class only: probes for the others have to step over it and still
    // succeed.
    bool firstFound;
    bool othersFound;
  } cases[] = {
      {"as built", SIZE_MAX, 0, 0, true, true},
      {"size above the chunk", 0, static_cast<uint32_t>(table.size()) + 12, 0, false, false},
      {"chunk shorter than the size", SIZE_MAX, 0, static_cast<uint32_t>(table.size()) - 12, false, false},
      {"chunk shorter than the header", SIZE_MAX, 0, 4, false, false},
      {"entries past the size", 4, 1u << 20, 0, false, false},
      {"entry count not a power of two", 4, 12, 0, false, false},
      {"negative entry count", 4, 0x80000000u, 0, false, false},
      {"descriptor past the image", first + 4, imageLength - 2, 0, false, true},
      {"descriptor at the image end", first + 4, imageLength, 0, false, true},
      {"negative descriptor offset", first + 4, 0xFFFFFFF0u, 0, false, true},
      {"class_def not an item", first + 8, classDefsOff + 4, 0, false, true},
      {"class_def past the table", first + 8, classDefsOff + 32 * 8, 0, false, true},
      {"class_def past the image", first + 8, 0x7FFFFFF0, 0, false, true},
      {"negative class_def offset", first + 8, 0xFFFFFFE0u, 0, false, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> payload = table;
    if (c.at != SIZE_MAX) PutU32(&payload, c.at, c.value);
    OptChunk chunk{kDexChunkClassLookup, payload};
    if (c.chunkSize != 0) {
      // Only the chunk is shortened. The size word in the table still claims the full length, so
      // the two disagree; with 4 bytes left, even the entry count is gone.
      chunk.payload.resize(c.chunkSize);
    }
    const std::vector<uint8_t> opt = OptimizedDex(plain, {chunk});
    DexPtr dex(DexFile_FromMemory(opt.data(), opt.size(), 0));
    ASSERT_NE(dex, nullptr) << c.what;
    // The chunk is attached even when its content is bad. The checks belong to DexFile_FindClass,
    // which is why a damaged table shows up below as classes not found.
    ASSERT_NE(dex->classLookup, nullptr) << c.what;
    EXPECT_EQ(DexFile_FindClass(dex.get(), dump.classes[0].c_str()) != nullptr, c.firstFound)
        << c.what;
    for (size_t k = 1; k < dump.classes.size(); ++k) {
      const uint8_t* found = DexFile_FindClass(dex.get(), dump.classes[k].c_str());
      EXPECT_EQ(found != nullptr, c.othersFound) << c.what << " " << dump.classes[k];
      if (found != nullptr) {
        EXPECT_EQ(found, dex->classDefs + 32 * k);
      }
    }
  }
}

// A probe normally stops at an empty entry. Here all four entries are in use and none matches, so
// the search can end only by limiting itself to one pass over the table.
TEST(DexClassLookupTest, FullTableWithoutAnEmptyEntryEnds) {
  const std::vector<uint8_t> plain = ReadBytes(DataPath("lookup.dex"));
  std::vector<uint8_t> table(8 + 12 * 4);
  PutU32(&table, 0, static_cast<uint32_t>(table.size()));
  PutU32(&table, 4, 4);
  for (int i = 0; i < 4; ++i) {
    PutU32(&table, 8 + 12 * i, 0x12345678);  // hashes nothing has
    // Any nonzero descriptor offset makes the entry count as used.
    PutU32(&table, 12 + 12 * i, 200);
    PutU32(&table, 16 + 12 * i, U32(plain, DexBuilder::kClassDefsOff));
  }
  const std::vector<uint8_t> opt = OptimizedDex(plain, {{kDexChunkClassLookup, table}});
  DexPtr dex(DexFile_FromMemory(opt.data(), opt.size(), 0));
  ASSERT_NE(dex, nullptr);
  EXPECT_EQ(DexFile_FindClass(dex.get(), "LTop;"), nullptr);
}

TEST(DexClassLookupTest, ClassesFailingTheChecksAreLeftOut) {
  DexBuilder b;
  b.addClass("Lcom/a/Good;");
  b.addClass("Lcom/a/BadType;");
  b.addClass("Lcom/a/BadString;");
  b.addClass("Lcom/a/Other;");
  std::vector<uint8_t> image = b.build();
  const uint32_t classDefs = U32(image, DexBuilder::kClassDefsOff);
  const uint32_t typeIds = U32(image, DexBuilder::kTypeIdsOff);
  // A class_def item starts with class_idx and takes 32 bytes; a type_id item takes 4. The two
  // patches break different links of the chain from class to type to string.
  PutU32(&image, classDefs + 32 * 1, 7);       // class_idx past type_ids_size
  PutU32(&image, typeIds + 4 * 2, 0x00FFFFFF);  // descriptor_idx past string_ids_size
  DexPtr dex(DexFile_FromMemory(image.data(), image.size(), 0));
  ASSERT_NE(dex, nullptr);
  LookupPtr lookup(DexFile_CreateClassLookup(dex.get()));
  ASSERT_NE(lookup, nullptr);
  // The table is sized from the four declared classes, not from the two that survive, which would
  // give 4 entries.
  EXPECT_EQ(lookup->numEntries, 8);
  DexFile_SetClassLookup(dex.get(), lookup.get());
  EXPECT_EQ(DexFile_FindClass(dex.get(), "Lcom/a/Good;"), dex->classDefs);
  EXPECT_EQ(DexFile_FindClass(dex.get(), "Lcom/a/BadType;"), nullptr);
  EXPECT_EQ(DexFile_FindClass(dex.get(), "Lcom/a/BadString;"), nullptr);
  // The fourth class is still found at 3 * 32 = 96, so leaving out its neighbours does not shift
  // it.
  EXPECT_EQ(DexFile_FindClass(dex.get(), "Lcom/a/Other;"), dex->classDefs + 96);

  // A class table that does not fit the image gives no lookup at all.
  for (uint32_t count : {0x08000000u, 5u}) {
    std::vector<uint8_t> big = b.build();
    // 0x08000000 items of 32 bytes are 2^32 bytes, which is 0 in 32-bit arithmetic; a size worked
    // out that way would seem to fit.
    PutU32(&big, DexBuilder::kClassDefsSize, count);
    DexPtr bigDex(DexFile_FromMemory(big.data(), big.size(), 0));
    ASSERT_NE(bigDex, nullptr);
    // 5 classes of 32 bytes run into the string data but stay inside.
    EXPECT_EQ(LookupPtr(DexFile_CreateClassLookup(bigDex.get())) != nullptr, count == 5u) << count;
  }
  std::vector<uint8_t> off = b.build();
  // Four items from here end at 0xFFFFFFF0 + 128, which wraps to 0x70 in 32 bits and would look
  // like an offset inside the image.
  PutU32(&off, DexBuilder::kClassDefsOff, 0xFFFFFFF0);
  DexPtr offDex(DexFile_FromMemory(off.data(), off.size(), 0));
  EXPECT_EQ(DexFile_CreateClassLookup(offDex.get()), nullptr);
}

TEST(DexClassLookupTest, DescriptorHash) {
  // The hash starts at 1 and takes h * 31 + byte for each byte. Byte 0xFF must add 255, giving
  // 286; read as a signed char it would give 30.
  EXPECT_EQ(Dex_ClassDescriptorHash(""), 1u);
  EXPECT_EQ(Dex_ClassDescriptorHash("I"), 31u + 'I');
  EXPECT_EQ(Dex_ClassDescriptorHash("\xff"), 31u + 255u);  // unsigned bytes
  uint32_t h = 1;
  for (char c : std::string("Lcom/example/lookup/Catcher$Inner;")) h = h * 31 + static_cast<uint8_t>(c);
  EXPECT_EQ(Dex_ClassDescriptorHash("Lcom/example/lookup/Catcher$Inner;"), h);
}

// ---- Code items that do not fit the image ----

// The lookup fixture with `code` appended as a code item at its (4-aligned)
// end; file_size follows. The vector is exactly the image, so that a read
// past it is seen by AddressSanitizer.
struct AppendedCode {
  // Declared before dex on purpose: members are destroyed in reverse order, so the DexFile goes
  // before the bytes it was opened on.
  std::vector<uint8_t> image;
  uint32_t offset = 0;
  DexPtr dex;
  explicit AppendedCode(const std::vector<uint8_t>& code) {
    image = ReadBytes(DataPath("lookup.dex"));
    offset = static_cast<uint32_t>(image.size());
    image.insert(image.end(), code.begin(), code.end());
    // The header's file_size has to count the appended bytes too, so that the item lies within the
    // declared file.
    PutU32(&image, DexBuilder::kFileSize, static_cast<uint32_t>(image.size()));
    dex.reset(DexFile_FromMemory(image.data(), image.size(), 0));
  }
};

// The instruction count in the header and the bytes actually written are separate arguments, so an
// item can claim 0xFFFFFFFF units and hold 4 bytes. No padding is added: a caller with an odd
// count and tries puts two zero bytes at the front of rest.
std::vector<uint8_t> CodeItem(uint16_t triesSize, uint32_t insnsSize, size_t insnsBytes,
                              const std::vector<uint8_t>& rest) {
  std::vector<uint8_t> c(16, 0);
  c[0] = 1;  // registers
  c[6] = static_cast<uint8_t>(triesSize);
  c[7] = static_cast<uint8_t>(triesSize >> 8);
  PutU32(&c, 12, insnsSize);
  c.resize(16 + insnsBytes, 0);
  c.insert(c.end(), rest.begin(), rest.end());
  return c;
}

// One 8-byte try item, little-endian: 32-bit start address, 16-bit unit count, 16-bit offset into
// the handler list.
std::vector<uint8_t> Try(uint32_t start, uint16_t count, uint16_t handler) {
  std::vector<uint8_t> t(8, 0);
  PutU32(&t, 0, start);
  t[4] = static_cast<uint8_t>(count);
  t[5] = static_cast<uint8_t>(count >> 8);
  t[6] = static_cast<uint8_t>(handler);
  t[7] = static_cast<uint8_t>(handler >> 8);
  return t;
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(DexCodeTest, SoundItemsOfEveryShape) {
  constexpr int64_t kNone = kDexNotFound;
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    // Header of 16 bytes, instructions, 2 bytes of padding if there are tries and an odd unit
    // count, 8 bytes per try, then the handler list. Three units, one try and a 4-byte list give
    // 16 + 6 + 2 + 8 + 4 = 36; three units without tries give 22.
    int64_t size;
    // Needs only the count at the front of the list. So the case whose handler size byte 0x40
    // means -64, 64 pairs and a catch-all that are not there, still answers 1 here although its
    // size is kNone.
    int64_t handlers;
    // Equals the number of bytes the list's count takes: 1 usually, 5 when the count is written in
    // five bytes.
    int32_t firstHandler;
  } cases[] = {
      {"no tries, even units", CodeItem(0, 2, 4, {}), 20, 0, 0},
      {"no tries, odd units: no padding", CodeItem(0, 3, 6, {0, 0}), 22, 0, 0},
      {"one try after padding, typed handler",
       CodeItem(1, 3, 6, Cat({{0, 0}, Try(0, 2, 1), {1, 1, 5, 7}})), 16 + 8 + 8 + 4, 1, 1},
      {"catch-all alone", CodeItem(1, 2, 4, Cat({Try(0, 2, 1), {1, 0, 3}})), 16 + 4 + 8 + 3, 1, 1},
      {"two typed pairs and a catch-all (count -2)",
       CodeItem(1, 2, 4, Cat({Try(0, 1, 1), {1, 0x7E, 1, 2, 3, 4, 9}})), 16 + 4 + 8 + 7, 1, 1},
      {"count of one byte -64", CodeItem(1, 2, 4, Cat({Try(0, 1, 1), {1, 0x40}})), kNone, 1, 1},
      {"handler count in five bytes, fifth taken whole",
       CodeItem(1, 2, 4, Cat({Try(0, 1, 5), {0x81, 0x80, 0x80, 0x80, 0x80, 0x01, 1, 2}})),
       16 + 4 + 8 + 8, 1, 5},
      {"pair values in five bytes",
       CodeItem(1, 2, 4, Cat({Try(0, 1, 1), {1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x80, 0x80, 0x80, 0x80, 0x01}})),
       16 + 4 + 8 + 12, 1, 1},
  };
  for (const Case& c : cases) {
    AppendedCode a(c.code);
    ASSERT_NE(a.dex, nullptr) << c.what;
    EXPECT_EQ(DexCode_Size(a.dex.get(), a.offset), c.size) << c.what;
    EXPECT_EQ(DexCode_HandlersSize(a.dex.get(), a.offset), c.handlers) << c.what;
    EXPECT_EQ(DexCode_FirstHandlerOffset(a.dex.get(), a.offset), c.firstHandler) << c.what;
  }
  // The handlers of the five-byte and catch-all cases, read back.
  AppendedCode wide(cases[7].code);
  DexCatchIterator it;
  ASSERT_TRUE(DexCatch_Init(&it, wide.dex.get(), wide.offset, 1));
  ASSERT_TRUE(DexCatch_Next(&it));
  // Four bytes of 0xFF give 28 one bits and 0x0F << 28 the top four, so the full 32-bit range
  // survives decoding.
  EXPECT_EQ(it.typeIdx, 0xFFFFFFFFu);
  EXPECT_EQ(it.address, 0x10000000u);  // 0x80 x4 then 0x01: 1 << 28
  EXPECT_FALSE(DexCatch_Next(&it));
  EXPECT_FALSE(it.failed);
  // Cases are picked by position, here 4 and above 7, so a row inserted before them changes what
  // is read back. Handler size 0x7E is -2: two typed pairs, then the catch-all address.
  AppendedCode mixed(cases[4].code);
  ASSERT_TRUE(DexCatch_Init(&it, mixed.dex.get(), mixed.offset, 1));
  std::vector<std::pair<uint32_t, uint32_t>> got;
  while (DexCatch_Next(&it)) got.emplace_back(it.typeIdx, it.address);
  const std::vector<std::pair<uint32_t, uint32_t>> want = {{1, 2}, {3, 4}, {kDexNoIndex, 9}};
  EXPECT_EQ(got, want);
}

TEST(DexCodeTest, EveryReadStaysInTheImage) {
  constexpr int64_t kNone = kDexNotFound;
  // Must differ from kDexNotFound, which is -1 and stands for an iterator that starts but cannot
  // reach the end of its handler.
  constexpr int64_t kNoInit = -2;  // DexCatch_Init refuses handler offset 1
  struct Case {
    const char* what;
    std::vector<uint8_t> code;  // appended at the image end
    int64_t size;
    // The try search needs only the tries themselves to fit, so it still returns the stored offset
    // 1 when the handler list behind them is broken.
    int32_t handlerForAddress0;
    // Can be valid where the size is not: a list that claims 3 handlers but holds one, bytes 3, 1,
    // 1, 2, ends handler 1 at offset 4, while the whole item has no end.
    int64_t endOfHandler1;
  } cases[] = {
      {"header cut short", std::vector<uint8_t>(8, 0), kNone, kNone, kNoInit},
      {"instructions past the end", CodeItem(0, 0xFFFFFFFF, 4, {}), kNone, kNone, kNoInit},
      {"odd instructions ending the image, no tries", CodeItem(0, 3, 6, {}), 22, kNone, kNoInit},
      {"tries past the end", CodeItem(3, 2, 4, Try(0, 1, 1)), kNone, kNone, kNoInit},
      {"tries past the end after padding", CodeItem(1, 1, 2, Try(0, 1, 1)), kNone, kNone, kNoInit},
      {"no handler list after the tries", CodeItem(1, 2, 4, Try(0, 1, 1)), kNone, 1, kNoInit},
      {"handler count that never ends", CodeItem(1, 2, 4, Cat({Try(0, 1, 1), {0x80, 0x80}})), kNone, 1,
       kNoInit},
      {"more handlers than the list holds", CodeItem(1, 2, 4, Cat({Try(0, 1, 1), {3, 1, 1, 2}})), kNone,
       1, 4},
      {"pairs cut short", CodeItem(1, 2, 4, Cat({Try(0, 1, 1), {1, 2, 1, 2, 3}})), kNone, 1, kNone},
      {"catch-all address missing", CodeItem(1, 2, 4, Cat({Try(0, 1, 1), {1, 0}})), kNone, 1, kNone},
      {"2^31 pairs (a five-byte count)",
       CodeItem(1, 2, 4, Cat({Try(0, 1, 1), {1, 0x80, 0x80, 0x80, 0x80, 0x08, 1, 1}})), kNone, 1, kNone},
      {"2^32 - 1 handlers",
       CodeItem(1, 2, 4, Cat({Try(0, 1, 1), {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 1, 1, 1}})), kNone, 1, kNone},
  };
  // The item is the last thing in the image, so any read beyond it leaves the vector. Among the
  // counts, a fifth byte of 0x08 gives 8 << 28, or -2^31 as a signed 32-bit value, whose negation
  // does not fit in 32 bits.
  for (const Case& c : cases) {
    AppendedCode a(c.code);
    ASSERT_NE(a.dex, nullptr) << c.what;
    EXPECT_EQ(DexCode_Size(a.dex.get(), a.offset), c.size) << c.what;
    EXPECT_EQ(DexTry_FindHandlerOffset(a.dex.get(), a.offset, 0), c.handlerForAddress0) << c.what;
    DexCatchIterator it;
    const bool init = DexCatch_Init(&it, a.dex.get(), a.offset, 1);
    EXPECT_EQ(init, c.endOfHandler1 != kNoInit) << c.what;
    if (init) {
      EXPECT_EQ(DexCatch_EndOffset(&it), c.endOfHandler1) << c.what;
    }
  }
  // Offsets that leave no room for any code item.
  AppendedCode a(CodeItem(0, 2, 4, {}));
  // size - 15 leaves one byte too few for the 16-byte header, and 0xFFFFFFF0 + 16 wraps to 0, so a
  // 32-bit end check would let it through.
  for (uint32_t offset : {static_cast<uint32_t>(a.image.size()), static_cast<uint32_t>(a.image.size() - 15),
                          0xFFFFFFF0u, 0xFFFFFFFFu}) {
    EXPECT_EQ(DexCode_Size(a.dex.get(), offset), kDexNotFound) << offset;
    EXPECT_EQ(DexCode_HandlersSize(a.dex.get(), offset), kDexNotFound) << offset;
    EXPECT_EQ(DexCode_FirstHandlerOffset(a.dex.get(), offset), kDexNotFound) << offset;
    EXPECT_EQ(DexTry_FindHandlerOffset(a.dex.get(), offset, 0), kDexNotFound) << offset;
    DexCatchIterator it;
    EXPECT_FALSE(DexCatch_Init(&it, a.dex.get(), offset, 0)) << offset;
  }
  // A handler offset past the list.
  AppendedCode one(CodeItem(1, 2, 4, Cat({Try(0, 1, 1), {1, 1, 1, 2}})));
  DexCatchIterator it;
  EXPECT_TRUE(DexCatch_Init(&it, one.dex.get(), one.offset, 1));
  // The list is 4 bytes long, so offset 4 is the first one outside it.
  EXPECT_FALSE(DexCatch_Init(&it, one.dex.get(), one.offset, 4));
  EXPECT_FALSE(DexCatch_Init(&it, one.dex.get(), one.offset, 0xFFFFFFFF));
  // A refused DexCatch_Init must leave the iterator in a defined, finished state. This one was
  // started successfully just before, so nothing of that start may remain.
  EXPECT_FALSE(DexCatch_Next(&it));
  EXPECT_EQ(DexCatch_EndOffset(&it), kDexNotFound);
}

TEST(DexTryTest, BinarySearchOverTheTries) {
  // Tries (start, count, handler): (0, 4, 0x11), (4, 2, 0x22), (10, 1, 0x33).
  AppendedCode a(CodeItem(3, 12, 24,
                          Cat({Try(0, 4, 0x11), Try(4, 2, 0x22), Try(10, 1, 0x33), {1, 1, 1, 2}})));
  ASSERT_NE(a.dex, nullptr);
  constexpr int32_t kNone = kDexNotFound;
  // One entry per address from 0 to 12: the ranges are half-open, 6 to 9 is a gap, and 12 is the
  // first address past the code. The offsets 0x11 to 0x33 lie outside the short handler list,
  // which is fine because the search returns the field unchecked.
  const int32_t expected[] = {0x11, 0x11, 0x11, 0x11, 0x22, 0x22, kNone,
                              kNone, kNone, kNone, 0x33, kNone, kNone};
  for (uint32_t address = 0; address < 13; ++address) {
    EXPECT_EQ(DexTry_FindHandlerOffset(a.dex.get(), a.offset, address), expected[address]) << address;
  }
  EXPECT_EQ(DexTry_FindHandlerOffset(a.dex.get(), a.offset, 0xFFFFFFFF), kDexNotFound);
  // A range that reaches the top of the address space does not wrap.
  AppendedCode top(CodeItem(1, 2, 4, Cat({Try(0xFFFFFFF0, 0xFFFF, 7), {1, 1, 1, 2}})));
  // The end, 0xFFFFFFF0 + 0xFFFF, wraps to 0xFFEF in 32 bits. With that end, the top address would
  // be missed and a low one such as 5 would lie below it.
  EXPECT_EQ(DexTry_FindHandlerOffset(top.dex.get(), top.offset, 0xFFFFFFFF), 7);
  EXPECT_EQ(DexTry_FindHandlerOffset(top.dex.get(), top.offset, 5), kDexNotFound);
}

// ---- Primitive types and the data map ----

TEST(DexPrimitiveTest, Tables) {
  struct Case {
    DexPrimitiveType type;
    const char* descriptor;
    const char* boxed;
    char c;
  } cases[] = {
      {kDexTypeVoid, "V", nullptr, 'V'},
      {kDexTypeBoolean, "Z", "Ljava/lang/Boolean;", 'Z'},
      {kDexTypeByte, "B", "Ljava/lang/Byte;", 'B'},
      {kDexTypeShort, "S", "Ljava/lang/Short;", 'S'},
      {kDexTypeChar, "C", "Ljava/lang/Character;", 'C'},
      {kDexTypeInt, "I", "Ljava/lang/Integer;", 'I'},
      {kDexTypeLong, "J", "Ljava/lang/Long;", 'J'},
      {kDexTypeFloat, "F", "Ljava/lang/Float;", 'F'},
      {kDexTypeDouble, "D", "Ljava/lang/Double;", 'D'},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(Dex_PrimitiveDescriptor(c.type), c.descriptor);
    EXPECT_EQ(Dex_PrimitiveDescriptorChar(c.type), c.c);
    // Void has no boxed class here, and EXPECT_STREQ is kept for the types that do have one.
    if (c.boxed == nullptr) {
      EXPECT_EQ(Dex_BoxedDescriptor(c.type), nullptr);
    } else {
      EXPECT_STREQ(Dex_BoxedDescriptor(c.type), c.boxed);
    }
    EXPECT_EQ(Dex_PrimitiveTypeFromChar(c.c), c.type);
  }
  // Values that are none of the nine types must give null or a zero character instead of reading
  // outside a table.
  for (int bad : {0, 10, -1, 1000}) {
    const DexPrimitiveType t = static_cast<DexPrimitiveType>(bad);
    EXPECT_EQ(Dex_PrimitiveDescriptor(t), nullptr) << bad;
    EXPECT_EQ(Dex_PrimitiveDescriptorChar(t), '\0') << bad;
    EXPECT_EQ(Dex_BoxedDescriptor(t), nullptr) << bad;
  }
  // Reference and array markers are not primitive, and case matters: 'V' is void but 'v' is
  // nothing.
  for (char c : {'L', '[', 'v', 'z', '\0', ';'}) EXPECT_EQ(Dex_PrimitiveTypeFromChar(c), kDexTypeNotPrimitive);
}

// The map has a fixed capacity and takes an offset only when it is above the last one added, which
// keeps its entries sorted and free of duplicates.
TEST(DexDataMapTest, AscendingOffsetsOnly) {
  DexDataMap* m = DexDataMap_New(4);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(DexDataMap_Get(m, 0), kDexNotFound);  // empty
  struct Step {
    uint32_t offset;
    uint16_t type;
    bool added;
  } steps[] = {
      {0x70, 0x0001, true},
      {0x70, 0x0002, false},   // equal to the last
      {0x20, 0x0002, false},   // below the last
      {0x100, 0x2001, true},
      {0x108, 0xFFFF, true},
      {0x200, 0x1000, true},
      {0x300, 0x1000, false},  // no room: max is 4
  };
  for (const Step& s : steps) EXPECT_EQ(DexDataMap_Add(m, s.offset, s.type), s.added) << s.offset;
  // Refused additions change nothing: the count is 4, and 0x70 keeps type 1 although type 2 was
  // offered for it later.
  EXPECT_EQ(m->count, 4u);
  EXPECT_EQ(DexDataMap_Get(m, 0x70), 0x0001);
  EXPECT_EQ(DexDataMap_Get(m, 0x100), 0x2001);
  // The result is wider than 16 bits, so type 0xFFFF comes back as 65535 and is not confused with
  // kDexNotFound.
  EXPECT_EQ(DexDataMap_Get(m, 0x108), 0xFFFF);
  EXPECT_EQ(DexDataMap_Get(m, 0x200), 0x1000);
  // Covers offsets that were refused, 0x20 and 0x300, and ones between entries, 0x71 and 0x104: a
  // lookup needs an exact match, not the nearest entry below.
  for (uint32_t never : {0u, 0x20u, 0x71u, 0x104u, 0x300u, 0xFFFFFFFFu}) {
    EXPECT_EQ(DexDataMap_Get(m, never), kDexNotFound) << never;
  }
  EXPECT_TRUE(DexDataMap_Verify(m, 0x100, 0x2001));
  EXPECT_FALSE(DexDataMap_Verify(m, 0x100, 0x2002));
  EXPECT_FALSE(DexDataMap_Verify(m, 0x104, 0x2001));
  DexDataMap_Free(m);
  DexDataMap_Free(nullptr);
  // A capacity of 0 gives a real map that refuses each addition, so a null result is not the way
  // an empty map is reported.
  DexDataMap* none = DexDataMap_New(0);
  ASSERT_NE(none, nullptr);
  EXPECT_FALSE(DexDataMap_Add(none, 1, 1));
  DexDataMap_Free(none);
  EXPECT_EQ(DexDataMap_Get(nullptr, 1), kDexNotFound);
}

}  // namespace
}  // namespace apkscan
