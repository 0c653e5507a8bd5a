// The method opcode digests on generated DEX images (one rule per case, and
// the refusals of reads past the image), and the request rules of the feature
// check (path test, kinds and limits) on the committed fixtures.
#include "scanner/feature_check.h"

#include <gtest/gtest.h>
#include <openssl/md5.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "package/apk_archive.h"
#include "package/dex/dex_file.h"
#include "tests/common/test_util.h"
#include "tests/package/zip/zip_test_writer.h"
#include "tests/scanner/db_test_support.h"
#include "tests/scanner/opcode_dex_builder.h"

namespace {

using apkscan_test::OpcodeDexBuilder;
using apkscan_test::OpcodeDexClass;
using apkscan_test::OpcodeDexLayout;
using apkscan_test::OpcodeDexMethod;
using apkscan_test::PutU32;
using apkscan_test::SimpleCode;

// Superclass that Derived gives its classes. It is neither java.lang.Object nor a support-library
// name, so a class that extends it passes the superclass test of the walk.
const char kBase[] = "Lcom/a/Base;";
const char kObject[] = "Ljava/lang/Object;";

std::string Md5Hex(const std::vector<uint8_t>& bytes) {
  uint8_t d[MD5_DIGEST_LENGTH];
  MD5(bytes.data(), bytes.size(), d);
  return apkscan_test::ToHex(std::vector<uint8_t>(d, d + sizeof d));
}

// Takes one opcode, the low byte, from each unit, so the result is right only for code whose
// instructions are one unit wide, as in SimpleCode. Asking for more instructions than there are
// units gives just the opcodes that exist.
std::vector<uint8_t> OpcodesOf(const std::vector<uint16_t>& units, size_t instructions) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < instructions && i < units.size(); ++i) out.push_back(static_cast<uint8_t>(units[i]));
  return out;
}

// Holds a DEX image together with the DexFile parsed from it, and owns that DexFile. Build or
// patch bytes first and call parse() afterwards; the tests rely on this order to have their
// patches seen. An Image is meant to stay in one place, because a copy would hold the same dex
// pointer and free it again.
struct Image {
  std::vector<uint8_t> bytes;
  OpcodeDexLayout layout;
  apkscan::DexFile* dex = nullptr;
  // The destructor body runs before the members are destroyed, so dex is released while bytes
  // still exists.
  ~Image() { apkscan::DexFile_Free(dex); }
  // Parses the bytes as they now stand.
  apkscan::DexFile* parse() {
    // Releases the result of an earlier parse, so that parse() can be called again after another
    // patch. On the first call dex is still null.
    apkscan::DexFile_Free(dex);
    dex = apkscan::DexFile_FromMemory(bytes.data(), bytes.size(), 0);
    return dex;
  }
};

// Makes a class the walk accepts by its superclass, with one method for each vector of code units.
// Direct and virtual methods go into separate lists because the walk visits the direct ones first.
// Tests that need another superclass overwrite the field afterwards.
OpcodeDexClass Derived(const std::string& descriptor, std::vector<std::vector<uint16_t>> direct,
                       std::vector<std::vector<uint16_t>> virtuals = {}) {
  OpcodeDexClass c;
  c.descriptor = descriptor;
  c.superclass = kBase;
  for (auto& d : direct) c.direct.push_back(OpcodeDexMethod{std::move(d)});
  for (auto& v : virtuals) c.virtuals.push_back(OpcodeDexMethod{std::move(v)});
  return c;
}

// ---- HashMethodOpcodes, one method at a time ----

struct HashCase {
  const char* what;
  // Code units of the single method in the test image. The low byte of an instruction's first unit
  // is its opcode.
  std::vector<uint16_t> insns;
  // Expected return value. A method that is merely too short still returns kFeatureCheckOk, with a
  // count of 0, so status and count have to be read together.
  int32_t status;
  uint32_t count;  // and the MD5 of the first `count` opcode bytes when not 0
  int32_t insnsSizePatch = -1;  // replaces insns_size when not -1
};

// Inserts units before index `at` and overwrites nothing, so the code grows. Putting {0x1071, 15,
// 0x0000} into 60 one-unit instructions gives 63 units but 61 instructions, which is why such
// cases expect a count of 61. `at` may equal the code's size, which appends, but may not exceed
// it.
std::vector<uint16_t> With(std::vector<uint16_t> code, size_t at, std::vector<uint16_t> units) {
  code.insert(code.begin() + static_cast<long>(at), units.begin(), units.end());
  return code;
}

// Calls HashMethodOpcodes directly on a code offset, without the class walk, so that a failing
// case points at the instruction rules and not at the choice of classes.
TEST(FeatureCheckTest, HashMethodOpcodes) {
  // Sixty is above the minimum of 50 instructions. A count of 0 after inserting a bad instruction
  // therefore comes from that instruction and not from the code being too short.
  const std::vector<uint16_t> sixty = SimpleCode(60);
  const HashCase cases[] = {
      {"49 instructions: no digest", SimpleCode(49), apkscan::kFeatureCheckOk, 0},
      {"50 instructions: a digest", SimpleCode(50), apkscan::kFeatureCheckOk, 50},
      {"8300 instructions: the first 8192 opcodes", SimpleCode(8300), apkscan::kFeatureCheckOk, 8192},
      {"no instruction", {}, 0, 0},
      {"insns_size negative: counted as none", SimpleCode(60), apkscan::kFeatureCheckOk, 0, static_cast<int32_t>(0x80000000u)},
      {"an unassigned opcode (0x3e): not hashable", With(sixty, 20, {0x003e}), apkscan::kMethodNotHashable, 0},
      {"opcode 0xec: not hashable", With(sixty, 20, {0x11ec}), apkscan::kMethodNotHashable, 0},
      {"opcode 0xff with any high byte: not hashable", With(sixty, 20, {0xabff}), apkscan::kMethodNotHashable, 0},
      {"invoke-static method index 15 of 16", With(sixty, 5, {0x1071, 15, 0x0000}), apkscan::kFeatureCheckOk, 61},
      {"invoke-static method index 16 of 16: not hashable", With(sixty, 5, {0x1071, 16, 0x0000}), apkscan::kMethodNotHashable, 0},
      {"invoke-static/range method index 0xffff", With(sixty, 5, {0x0277, 0xffff, 0x0000}), apkscan::kMethodNotHashable, 0},
      {"invoke-super-quick (35ms) with a vtable index too high", With(sixty, 5, {0x10f8, 40, 0}), apkscan::kMethodNotHashable, 0},
      // The index test goes by format, whatever the opcode: a type index of
      // filled-new-array (35c) or its range form (3rc), an inline index of
      // execute-inline (35mi, 3rmi), a vtable index of a quick range (3rms).
      {"filled-new-array (35c) type index 16 of 16 methods: not hashable", With(sixty, 5, {0x1024, 16, 0}), apkscan::kMethodNotHashable, 0},
      {"filled-new-array/range (3rc) type index 16: not hashable", With(sixty, 5, {0x0225, 16, 0}), apkscan::kMethodNotHashable, 0},
      {"execute-inline (35mi) index 16: not hashable", With(sixty, 5, {0x10ee, 16, 0}), apkscan::kMethodNotHashable, 0},
      {"execute-inline/range (3rmi) index 16: not hashable", With(sixty, 5, {0x01ef, 16, 0}), apkscan::kMethodNotHashable, 0},
      {"invoke-virtual-quick/range (3rms) index 16: not hashable", With(sixty, 5, {0x01f9, 16, 0}), apkscan::kMethodNotHashable, 0},
      {"filled-new-array (35c) type index 15: hashed", With(sixty, 5, {0x1024, 15, 0}), apkscan::kFeatureCheckOk, 61},
      {"const-string (21c) with a string index far above any table: hashed", With(sixty, 5, {0x001a, 0xffff}), apkscan::kFeatureCheckOk,
       61},
      {"const-wide (51l), five units, one opcode", With(sixty, 5, {0x0018, 1, 2, 3, 4}), apkscan::kFeatureCheckOk, 61},
      {"packed-switch payload of 2 targets: one 0x00, width 8",
       With(sixty, 59, {0x0100, 2, 0, 0, 1, 0, 2, 0}), apkscan::kFeatureCheckOk, 61},
      {"sparse-switch payload of 1 entry: width 6", With(sixty, 59, {0x0200, 1, 5, 0, 1, 0}), apkscan::kFeatureCheckOk, 61},
      {"array-data of 3 one-byte elements: width 4 + 2", With(sixty, 59, {0x0300, 1, 3, 0, 0x0201, 0x0003}), apkscan::kFeatureCheckOk,
       61},
      {"the last instruction reaches past insns_size: still counted, then the walk ends",
       With(SimpleCode(49), 49, {0x0013, 0x1234}), apkscan::kFeatureCheckOk, 50, 50},
      {"insns_size past the image: not hashable", SimpleCode(60), apkscan::kMethodNotHashable, 0, 0x7fffffff},
  };
  for (const HashCase& c : cases) {
    SCOPED_TRACE(c.what);
    OpcodeDexBuilder b;
    b.classes.push_back(Derived("Lcom/a/C;", {c.insns}));
    Image img;
    img.bytes = b.build(&img.layout);
    const uint32_t codeOff = img.layout.codeOff[0][0];
    // insns_size is the 32-bit field at byte 12 of a code_item, after four 16-bit fields and the
    // 32-bit debug_info_off. The units themselves stay as built, so header and code can disagree.
    // Since -1 means "no patch", a case cannot use 0xffffffff as its patched size.
    if (c.insnsSizePatch != -1) PutU32(&img.bytes, codeOff + 12, static_cast<uint32_t>(c.insnsSizePatch));
    ASSERT_NE(nullptr, img.parse());
    apkscan::ClassDataMethod method{0, 1, codeOff};
    apkscan::MethodOpcodeHash out;
    // Fills the output with a non-zero pattern, so that the zero count and zero digest expected
    // below must have been written by the call and cannot be left over from initialisation.
    std::memset(&out, 0x5a, sizeof out);
    EXPECT_EQ(c.status, apkscan::HashMethodOpcodes(img.dex, &method, &out));
    EXPECT_EQ(c.count, out.count);
    std::vector<uint8_t> md5(out.md5, out.md5 + 16);
    if (c.count != 0) {
      // The opcode bytes, instruction by instruction, for the cases above.
      std::vector<uint8_t> ops;
      // A second, small decoder that works out the expected opcode bytes without the code under
      // test. It stops at the expected count, so the 8300-instruction case hashes 8192 opcodes. It
      // knows widths just for the opcodes in the accepted cases; a new accepted case with another
      // multi-unit opcode needs its width here, or its operands would be taken for opcodes.
      for (size_t pos = 0; ops.size() < c.count;) {
        uint16_t u = c.insns[pos];
        ops.push_back(static_cast<uint8_t>(u));
        size_t w = 1;
        // Payloads are recognised by the whole unit, because their low byte is 0x00 like that of a
        // nop. With 2 targets the packed-switch payload is 4 + 2 * 2 = 8 units wide, yet it adds a
        // single 0x00 to the digest input.
        if (u == 0x0100) w = 4 + 2 * c.insns[pos + 1];
        else if (u == 0x0200) w = 2 + 4 * c.insns[pos + 1];
        else if (u == 0x0300) w = 4 + (c.insns[pos + 1] * c.insns[pos + 2] + 1) / 2;
        else if ((u & 0xff) == 0x71 || (u & 0xff) == 0x77 || (u & 0xff) == 0x24) w = 3;
        else if ((u & 0xff) == 0x1a || (u & 0xff) == 0x13) w = 2;
        else if ((u & 0xff) == 0x18) w = 5;
        pos += w;
      }
      EXPECT_EQ(Md5Hex(ops), apkscan_test::ToHex(md5));
    } else {
      // Without a digest the 16 bytes must be zero, both for short methods and for refused ones.
      EXPECT_EQ(std::vector<uint8_t>(16, 0), md5);
    }
    // Checked in each case, refused ones included, so registersSize must be filled in even when
    // the instructions are rejected.
    EXPECT_EQ(2u, out.registersSize) << "registers_size recorded";
  }
}

// Covers what must be refused before any instruction is looked at: code offsets that leave no room
// for a header, and null arguments.
TEST(FeatureCheckTest, HashMethodOpcodesRefusals) {
  OpcodeDexBuilder b;
  b.classes.push_back(Derived("Lcom/a/C;", {SimpleCode(60)}));
  Image img;
  img.bytes = b.build(&img.layout);
  ASSERT_NE(nullptr, img.parse());
  // A code_item header takes 16 bytes. The offset size - 15 leaves 15 of them, so it is the
  // closest offset to the end of the image that misses by a single byte.
  const uint32_t size = static_cast<uint32_t>(img.bytes.size());
  apkscan::MethodOpcodeHash out;
  const struct {
    const char* what;
    // Offset of the code_item from the start of the image. For 0xfffffff0, adding the 16 header
    // bytes in 32-bit arithmetic wraps to 0, so a bounds test written as offset + 16 <= size would
    // accept it.
    uint32_t codeOff;
  } offsets[] = {
      {"no code", 0},
      {"code_item header past the image", size - 15},
      {"code_item at the image end", size},
      {"code_item far outside", 0xfffffff0u},
  };
  for (const auto& o : offsets) {
    apkscan::ClassDataMethod method{0, 1, o.codeOff};
    EXPECT_EQ(apkscan::kMethodNotHashable, apkscan::HashMethodOpcodes(img.dex, &method, &out)) << o.what;
    EXPECT_EQ(0u, out.count) << o.what;
  }
  apkscan::ClassDataMethod good{0, 1, img.layout.codeOff[0][0]};
  // Each of the three arguments is null in turn while the other two are valid. The successful call
  // that follows uses the same method and image, which shows that the null alone caused each
  // refusal.
  EXPECT_EQ(apkscan::kMethodNotHashable, apkscan::HashMethodOpcodes(nullptr, &good, &out));
  EXPECT_EQ(apkscan::kMethodNotHashable, apkscan::HashMethodOpcodes(img.dex, nullptr, &out));
  EXPECT_EQ(apkscan::kMethodNotHashable, apkscan::HashMethodOpcodes(img.dex, &good, nullptr));
  EXPECT_EQ(apkscan::kFeatureCheckOk, apkscan::HashMethodOpcodes(img.dex, &good, &out));
  EXPECT_EQ(60u, out.count);
}

// The last instruction's units: the walk may use none past the image end.
TEST(FeatureCheckTest, LastInstructionCutByTheImageEnd) {
  // The units of the last instruction that lie in the image: one of two, one
  // of five, four of five, a payload's first unit alone, and a payload whose
  // header is there but not its targets.
  const std::vector<std::vector<uint16_t>> lasts = {
      {0x0013}, {0x0018}, {0x0018, 1, 2, 3}, {0x0100}, {0x0100, 2, 0, 0, 1}};
  for (const std::vector<uint16_t>& lastUnits : lasts) {
    SCOPED_TRACE(lastUnits.size());
    OpcodeDexBuilder b;
    // This class just makes the image a valid DEX. The method that gets hashed is the one appended
    // by hand below, which no class refers to.
    b.classes.push_back(Derived("Lcom/a/C;", {SimpleCode(60)}));
    Image img;
    img.bytes = b.build(&img.layout);
    // A code_item of its own at the very end: 55 instructions, then the first
    // unit of a longer one and nothing after it.
    while (img.bytes.size() % 4 != 0) img.bytes.push_back(0);
    // DEX code_items start on a 4-byte boundary, hence the padding before this offset is taken.
    const uint32_t at = static_cast<uint32_t>(img.bytes.size());
    // After the pop 55 whole instructions remain, more than the minimum of 50. The expected result
    // is thus a refusal and cannot be confused with the "too short" answer, which has status
    // kFeatureCheckOk.
    std::vector<uint16_t> units = SimpleCode(56);
    units.pop_back();
    units.insert(units.end(), lastUnits.begin(), lastUnits.end());
    img.bytes.resize(at + 16, 0);
    // insns_size claims four units more than are stored, so it would admit the last instruction
    // and the image end is what cuts it. For {0x0018} there are 56 units stored and 60 claimed;
    // the five-unit const-wide at unit 55 ends exactly at 60, four units beyond the image.
    PutU32(&img.bytes, at + 12, static_cast<uint32_t>(units.size() + 4));
    for (uint16_t u : units) {
      // Units are stored low byte first, the byte order of DEX files.
      img.bytes.push_back(static_cast<uint8_t>(u));
      img.bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    // Byte 32 of the header is file_size. It has to follow the appended code_item, or the header
    // would describe a shorter file than the one handed to the parser.
    PutU32(&img.bytes, 32, static_cast<uint32_t>(img.bytes.size()));
    ASSERT_NE(nullptr, img.parse());
    apkscan::ClassDataMethod method{0, 1, at};
    apkscan::MethodOpcodeHash out;
    EXPECT_EQ(apkscan::kMethodNotHashable, apkscan::HashMethodOpcodes(img.dex, &method, &out));
  }
}

// ---- The class walk ----

std::vector<std::string> Walk(apkscan::DexFile* dex, int32_t max) {
  // Digests come back in the order the collector leaves them and are not sorted here, so comparing
  // against Sorted() also checks the collector's own ordering.
  apkscan::DigestList out;
  apkscan::CollectOpcodeHashesOfDex(dex, max, &out);
  std::vector<std::string> hex;
  for (const auto& d : out) {
    // An entry is the raw 16-byte MD5, not its hex text; the hex form is made here for readable
    // failures.
    EXPECT_EQ(16u, d.size());
    hex.push_back(apkscan_test::ToHex(d));
  }
  return hex;
}

// Expected digest of a method made of SimpleCode(n, seed). Tests tell methods apart by their
// instruction count. It stands for a real result only from 50 to 8192 instructions, since shorter
// methods get no digest and longer ones are cut.
std::string DigestOf(size_t n, uint16_t seed = 0) { return Md5Hex(OpcodesOf(SimpleCode(n, seed), n)); }

// Hex text of equal length sorts the same way as the bytes compared as unsigned values, so sorting
// strings gives the order CompareDigest16 defines.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Each class has one direct and one virtual method, both long enough to be hashed, so the class
// rules alone decide whether both digests appear or none.
TEST(FeatureCheckTest, WhichClassesAreHashed) {
  struct ClassCase {
    const char* what;
    std::string descriptor;
    std::string superclass;
    bool hashed;
  };
  // The two tests match differently. The support-library mark counts anywhere in the class's own
  // descriptor, even when more letters follow it, while java.lang.Object must match to the end of
  // the descriptor, so ObjectX passes. The support mark is not looked for in the superclass.
  const ClassCase cases[] = {
      {"extends another class", "Lcom/a/C;", kBase, true},
      {"extends a framework class", "Lcom/a/C;", "Landroid/app/Activity;", true},
      {"extends java.lang.Object directly", "Lcom/a/C;", kObject, false},
      {"no superclass (java.lang.Object itself)", kObject, "", false},
      {"support-library descriptor", "Landroid/support/v4/Fragment;", kBase, false},
      {"support-library mark in the middle", "Lcom/x/Landroid/supportive;", kBase, false},
      {"a superclass that merely contains Object", "Lcom/a/C;", "Ljava/lang/ObjectX;", true},
      {"a superclass in the support library: still hashed", "Lcom/a/C;", "Landroid/support/Base;", true},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.what);
    OpcodeDexBuilder b;
    OpcodeDexClass k = Derived(c.descriptor, {SimpleCode(50)}, {SimpleCode(51)});
    k.superclass = c.superclass;
    b.classes.push_back(k);
    Image img;
    img.bytes = b.build();
    ASSERT_NE(nullptr, img.parse());
    EXPECT_EQ(c.hashed ? Sorted({DigestOf(50), DigestOf(51)}) : std::vector<std::string>{}, Walk(img.dex, 100));
  }
}

// Hostile tables: each patch refuses one read, with the rule for that read.
TEST(FeatureCheckTest, ReadsPastTheImage) {
  struct PatchCase {
    const char* what;
    // A plain function pointer, so the patches must be lambdas without captures; what they need
    // comes in through the image and the layout.
    void (*patch)(std::vector<uint8_t>*, const OpcodeDexLayout&);
    bool firstHashed;  // the first class (extending java.lang.Object through a failed lookup, or not)
    bool secondHashed;
  };
  // Class 0: "Landroid/support/S;" extends java.lang.Object: never hashed while
  // its lookups succeed. Class 1: "Lcom/a/D;" extends Base: hashed.
  const PatchCase cases[] = {
      {"nothing patched", [](std::vector<uint8_t>*, const OpcodeDexLayout&) {}, false, true},
      {"superclass_idx equal to type_ids_size: skipped",
       [](std::vector<uint8_t>* im, const OpcodeDexLayout& l) { PutU32(im, l.classDefsOff + 32 + 8, 4); }, false,
       false},
      {"both descriptor lookups fail (string data outside the data section): tests not applied",
       [](std::vector<uint8_t>* im, const OpcodeDexLayout& l) {
         // string_ids items are four bytes each, so these are items 0 and 1. The first value lies
         // past the image and fails under either bound. The second lies inside the header, so it
         // fails only if string data is also held to the start of the data section.
         PutU32(im, l.stringIdsOff + 0, 0x7ffffff0);
         PutU32(im, l.stringIdsOff + 4, 0x10);  // inside the image, before the data section
       },
       true, true},
      {"class_idx past type_ids: that test not applied, the Object test still",
       [](std::vector<uint8_t>* im, const OpcodeDexLayout& l) { PutU32(im, l.classDefsOff, 0x00ffffff); }, false,
       true},
      {"type_ids table outside the image: both lookups fail, superclass test still made",
       [](std::vector<uint8_t>* im, const OpcodeDexLayout&) { PutU32(im, 68, 0xfffffff0); }, true, true},
      {"string_ids table running off the image",
       [](std::vector<uint8_t>* im, const OpcodeDexLayout&) {
         // Byte 60 of the header is string_ids_off. Two bytes before the end, even the first
         // four-byte item does not fit.
         PutU32(im, 60, static_cast<uint32_t>(im->size()) - 2);
       },
       true, true},
      {"descriptor's terminating zero past the data section",
       [](std::vector<uint8_t>* im, const OpcodeDexLayout& l) {
         // The data section ends at the zero of the first descriptor.
         uint32_t dataOff = apkscan_test::GetU32(*im, 108);
         // Byte 104 of the header is data_size. The string begins with 1 length byte followed by
         // 19 characters, so the section ends exactly where the terminating zero stands and misses
         // it by one byte.
         PutU32(im, 104, l.stringDataOff.at("Landroid/support/S;") + 1 + 19 - dataOff);
       },
       true, true},
      {"data section reaching past the image: lookups bounded by the image still succeed",
       [](std::vector<uint8_t>* im, const OpcodeDexLayout&) { PutU32(im, 104, 0xfffffff0); }, false, true},
      {"class_data_off outside the image: that class skipped",
       [](std::vector<uint8_t>* im, const OpcodeDexLayout& l) { PutU32(im, l.classDefsOff + 32 + 24, 0xfffffff0); },
       false, false},
      {"class_data_off at the image end",
       [](std::vector<uint8_t>* im, const OpcodeDexLayout& l) {
         // A class_def_item is 32 bytes with class_data_off at byte 24, so + 32 + 24 addresses the
         // second class. An offset equal to the image size is the first one with no byte left to
         // read.
         PutU32(im, l.classDefsOff + 32 + 24, static_cast<uint32_t>(im->size()));
       },
       false, false},
      {"class_data_off 0", [](std::vector<uint8_t>* im, const OpcodeDexLayout& l) { PutU32(im, l.classDefsOff + 32 + 24, 0); },
       false, false},
      {"class_defs_size far above the table: the items outside are skipped",
       [](std::vector<uint8_t>* im, const OpcodeDexLayout&) { PutU32(im, 96, 0x7fffffff); }, false, true},
      {"class_defs_off outside the image: every class skipped",
       [](std::vector<uint8_t>* im, const OpcodeDexLayout&) { PutU32(im, 100, 0xffffffe0); }, false, false},
      {"class_defs_size negative as a signed count: no class walked",
       [](std::vector<uint8_t>* im, const OpcodeDexLayout&) { PutU32(im, 96, 0x80000002); }, false, false},
  };
  for (const PatchCase& c : cases) {
    SCOPED_TRACE(c.what);
    OpcodeDexBuilder b;
    // The two classes have methods of 50 and 51 instructions, so the digests in the result show
    // which class was walked.
    OpcodeDexClass first = Derived("Landroid/support/S;", {SimpleCode(50)});
    first.superclass = kObject;
    b.classes.push_back(first);
    b.classes.push_back(Derived("Lcom/a/D;", {SimpleCode(51)}));
    Image img;
    img.bytes = b.build(&img.layout);
    // The patch goes in between build and parse. Nothing else in the header is adjusted for it,
    // and the parse is still expected to succeed: the refusal belongs to the later reads, not to
    // opening the image.
    c.patch(&img.bytes, img.layout);
    ASSERT_NE(nullptr, img.parse());
    std::vector<std::string> want;
    if (c.firstHashed) want.push_back(DigestOf(50));
    if (c.secondHashed) want.push_back(DigestOf(51));
    EXPECT_EQ(Sorted(want), Walk(img.dex, 100));
  }
}

TEST(FeatureCheckTest, MalformedClassDataSkipsOnlyThatClass) {
  OpcodeDexBuilder b;
  b.classes.push_back(Derived("Lcom/a/C;", {SimpleCode(50)}));
  b.classes.push_back(Derived("Lcom/a/D;", {SimpleCode(51)}));
  Image img;
  img.bytes = b.build(&img.layout);
  // A fifth LEB128 byte above 0x0f in the first class's header.
  const uint32_t at = img.layout.classDataOff[0];
  // Four bytes with the continuation bit set and no value bits, which make the decoder go on to a
  // fifth byte.
  for (int i = 0; i < 4; ++i) img.bytes[at + static_cast<uint32_t>(i)] = 0x80;
  // The fifth byte supplies bits 28 to 31, so 0x0f is the largest that fits; 0x10 would set bit
  // 32.
  img.bytes[at + 4] = 0x10;
  ASSERT_NE(nullptr, img.parse());
  EXPECT_EQ(std::vector<std::string>{DigestOf(51)}, Walk(img.dex, 100));
}

TEST(FeatureCheckTest, LimitsOrderAndRepeats) {
  // Ten distinct methods over three classes (direct before virtual), one
  // repeat with other operands, one too short, one unhashable.
  OpcodeDexBuilder b;
  // Gives two digests from four methods. The second 55 differs from the first in operands alone
  // and is dropped as a repeat, and 49 instructions are too few.
  b.classes.push_back(Derived("Lcom/a/A;", {SimpleCode(55), SimpleCode(55, 7), SimpleCode(49)}, {SimpleCode(52)}));
  // The inserted 0xff opcode makes the whole first method unhashable, yet the walk continues with
  // the next method of the same class.
  b.classes.push_back(Derived("Lcom/a/B;", {With(SimpleCode(60), 3, {0x00ff}), SimpleCode(50)},
                              {SimpleCode(53), SimpleCode(54), SimpleCode(56)}));
  b.classes.push_back(Derived("Lcom/a/C;", {SimpleCode(57), SimpleCode(58)}, {SimpleCode(59), SimpleCode(61)}));
  Image img;
  img.bytes = b.build();
  ASSERT_NE(nullptr, img.parse());
  // The ten distinct digests in the order in which the walk meets them, with the skipped methods
  // left out.
  const std::vector<std::string> walkOrder = {DigestOf(55), DigestOf(52), DigestOf(50), DigestOf(53), DigestOf(54),
                                              DigestOf(56), DigestOf(57), DigestOf(58), DigestOf(59), DigestOf(61)};
  ASSERT_EQ(DigestOf(55), DigestOf(55, 7)) << "operands do not enter a digest";
  // The limit counts distinct digests, not methods visited. With a limit of 2 the result is 55 and
  // 52, although a repeat and a short method lie between them. The values 9, 10 and 11 surround
  // the ten available.
  for (int32_t max : {1, 2, 3, 4, 9, 10, 11, 100000}) {
    SCOPED_TRACE(max);
    size_t n = std::min<size_t>(static_cast<size_t>(max), walkOrder.size());
    // The list is cut in walk order first and sorted afterwards. Sorting first would keep the
    // smallest digests instead of the earliest ones.
    EXPECT_EQ(Sorted(std::vector<std::string>(walkOrder.begin(), walkOrder.begin() + static_cast<long>(n))),
              Walk(img.dex, max));
  }
  // A limit of zero or below means that nothing is collected, not that there is no limit.
  EXPECT_TRUE(Walk(img.dex, 0).empty());
  EXPECT_TRUE(Walk(img.dex, -5).empty());
}

TEST(FeatureCheckTest, CompareAndFree) {
  apkscan::MethodOpcodeHash a{}, b{};
  a.md5[0] = 0x01;
  // As a signed char 0x80 would be -128 and sort before 0x01, so the next two checks fail if the
  // bytes are compared as signed.
  b.md5[0] = 0x80;  // unsigned order
  EXPECT_LT(apkscan::CompareDigest16(&a, &b), 0);
  EXPECT_GT(apkscan::CompareDigest16(&b, &a), 0);
  b = a;
  b.count = 9;  // only the digest orders
  EXPECT_EQ(0, apkscan::CompareDigest16(&a, &b));
  // A difference in the last byte alone must still decide, so the comparison has to cover the full
  // 16 bytes.
  b.md5[15] = 1;
  EXPECT_LT(apkscan::CompareDigest16(&a, &b), 0);
  apkscan::FreeMethodHash(nullptr);
  // The block comes from malloc, so the release in FreeMethodHash has to pair with malloc and not
  // with new.
  apkscan::FreeMethodHash(std::malloc(sizeof(apkscan::MethodOpcodeHash)));
  EXPECT_EQ("", apkscan::FeatureCheckDescription());
}

// ---- Requests ----

TEST(FeatureCheckTest, RequestRules) {
  apkscan_test::TempDir dir;
  const std::string opcodes = apkscan_test::FixturePath("opcodes.apk");
  // The same APK bytes are written under several names, so a different answer can come only from
  // the name.
  const std::vector<uint8_t> bytes = apkscan_test::ReadFileBytes(opcodes);
  for (const char* name : {"mixed.ApK", "upper.APK", "x.apkx", "noext"}) {
    ASSERT_TRUE(apkscan_test::WriteFileBytes(dir.file(name), bytes.data(), bytes.size()));
  }
  ASSERT_TRUE(apkscan_test::WriteFileBytes(dir.file(".apk"), bytes.data(), bytes.size()));
  ASSERT_EQ(0, ::mkdir(dir.file("folder.apk").c_str(), 0700));
  // Kind 12 with a limit of 100, well above the five digests that this APK yields, so the limit
  // does not shape the answers.
  const std::map<int32_t, int32_t> twelve = {{12, 100}};
  struct RequestCase {
    const char* what;
    std::string path;
    std::map<int32_t, int32_t> kinds;
    // Expected code inside the response. A manifest status is multiplied by 100 before it is
    // combined, so "nothing found" appears as -12 * 100 = -1200, and it stays -1200 when the
    // opcode part succeeds with 0.
    int32_t resultCode;
    bool digests;
  };
  const RequestCase cases[] = {
      {"mixed-case .ApK passes the name test", dir.file("mixed.ApK"), twelve, apkscan::kFeatureCheckOk, true},
      {"upper-case .APK", dir.file("upper.APK"), twelve, apkscan::kFeatureCheckOk, true},
      {"the 4-byte path .apk", ".apk", twelve, apkscan::kFeatureBadPath, false},
      {"a directory whose name ends in .apk: opened as .apk, not a ZIP", dir.file("folder.apk"), twelve, apkscan::kApkFailure, false},
      {"shorter than 5 bytes", "a.ap", twelve, apkscan::kFeatureBadPath, false},
      {"empty path", "", twelve, apkscan::kFeatureBadPath, false},
      {"not ending in .apk", dir.file("x.apkx"), twelve, apkscan::kFeatureBadPath, false},
      {"no extension", dir.file("noext"), twelve, apkscan::kFeatureBadPath, false},
      {"a missing .apk", dir.file("missing.apk"), twelve, apkscan::kApkFailure, false},
      {"empty kinds on a good APK", opcodes, {}, apkscan::kFeatureCheckOk, false},
      {"empty kinds on a missing APK: still opened first", dir.file("missing.apk"), {}, apkscan::kApkFailure, false},
      {"{12: 0} does nothing", opcodes, {{12, 0}}, apkscan::kFeatureCheckOk, false},
      {"{12: -1} does nothing", opcodes, {{12, -1}}, apkscan::kFeatureCheckOk, false},
      {"{7: 5} does nothing", opcodes, {{7, 5}}, apkscan::kFeatureCheckOk, false},
      {"{40: 5} is not a request kind", opcodes, {{40, 5}}, apkscan::kFeatureCheckOk, false},
      {"{20: 5} with maxManifestDigests 0: nothing collected", opcodes, {{20, 5}}, apkscan::kFeatureNothingFound * 100, false},
      {"{12, 20}: digests, manifest gives nothing", opcodes, {{12, 100}, {20, 5}}, apkscan::kFeatureNothingFound * 100, true},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.what);
    oru::ReqFeatureCheck req;
    req.apkPath = c.path;
    req.requestedKinds = c.kinds;
    oru::RspFeatureCheck rsp;
    // The return value is kFeatureCheckOk even for a bad path or a missing APK; such failures show
    // up in rsp.resultCode alone. A caller that checks just the return value would miss them.
    EXPECT_EQ(apkscan::kFeatureCheckOk, apkscan::RunFeatureCheck(req, &rsp));
    EXPECT_EQ(apkscan::kFeatureResultValue, rsp.rspValue0);
    EXPECT_EQ(c.resultCode, rsp.resultCode);
    EXPECT_EQ(0, rsp.manifestDigestCount);
    // The size is checked before results[12] is read, because operator[] on a map adds an absent
    // key and would change the count.
    EXPECT_EQ(c.digests ? 1u : 0u, rsp.results.size());
    if (c.digests) {
      EXPECT_EQ(5u, rsp.results[12].size());
    }
  }
}

// Kind 20 with the default simHashMinDigests: one SimHash block, the count,
// never the listed digests; a minimum above the count gives the listed ones.
TEST(FeatureCheckTest, ManifestKindAnswers) {
  struct ManifestCase {
    // In order: the limit given with kind 20, simHashMinDigests and maxManifestDigests.
    int32_t listed, minimum, total;
    std::vector<int32_t> entries;
    int32_t count;
    size_t blocks;
  };
  // The APK has 40 manifest digests, and the total caps how many are collected. If the collected
  // number reaches the minimum, the answer is entry 40, otherwise entry 20. With {10, 5, 5}, 5 are
  // collected and 5 >= 5 gives the SimHash; with {10, 6, 5}, 5 < 6 gives the list. The listed
  // limit shortens the list to 10 in the second row but leaves the SimHash count at 40.
  const ManifestCase cases[] = {
      {10, 0, 100, {40}, 40, 1},
      {10, 42, 100, {20}, 10, 10},
      {100, 42, 100, {20}, 40, 40},
      {10, 5, 5, {40}, 5, 1},
      {10, 6, 5, {20}, 5, 5},
  };
  for (const ManifestCase& c : cases) {
    oru::ReqFeatureCheck req;
    req.apkPath = apkscan_test::FixturePath("mf_many.apk");
    req.requestedKinds = {{20, c.listed}};
    req.simHashMinDigests = c.minimum;
    req.maxManifestDigests = c.total;
    oru::RspFeatureCheck rsp;
    EXPECT_EQ(apkscan::kFeatureCheckOk, apkscan::RunFeatureCheck(req, &rsp));
    std::vector<int32_t> got;
    for (const auto& e : rsp.results) got.push_back(e.first);
    EXPECT_EQ(c.entries, got) << c.listed << " " << c.minimum << " " << c.total;
    EXPECT_EQ(c.count, rsp.manifestDigestCount);
    EXPECT_EQ(0, rsp.resultCode);
    // Must stop the test here when it fails, since the next line dereferences begin().
    ASSERT_FALSE(rsp.results.empty());
    EXPECT_EQ(c.blocks, rsp.results.begin()->second.size());
  }
}

// The values are what the native method hands to the host in resultCode.
TEST(FeatureCheckStatusTest, ValuesAndNames) {
  const struct {
    int32_t status;
    // Written as a bare number beside the constant, so renumbering a constant makes this test
    // fail.
    int32_t value;
    const char* name;
  } cases[] = {{apkscan::kFeatureCheckOk, 0, "ok"},
               {apkscan::kMethodNoMemory, -4, "no memory"},
               {apkscan::kMethodNotHashable, -8, "method not hashable"},
               {apkscan::kFeatureBadPath, -11, "bad path"},
               {apkscan::kFeatureNothingFound, -12, "nothing found"}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.status, c.value);
    EXPECT_STREQ(apkscan::FeatureCheckStatusName(c.status), c.name);
  }
  // Codes without a name give a null pointer, so a caller has to test the result before printing
  // it. This includes a scaled code such as -1200, although -12 itself has a name.
  for (int32_t unused : {-1, -2, -1200, 2}) EXPECT_EQ(apkscan::FeatureCheckStatusName(unused), nullptr) << unused;
}

}  // namespace
