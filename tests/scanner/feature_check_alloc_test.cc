// The opcode digests when malloc or calloc fails. This program is linked with
// --wrap=malloc and --wrap=calloc, so every such call of the library code
// linked into it goes through the wrappers below, which, once armed, fail one
// chosen call and let every other through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "package/dex/dex_file.h"
#include "scanner/feature_check.h"
#include "tests/scanner/opcode_dex_builder.h"

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __wrap_malloc(size_t size);
void* __wrap_calloc(size_t count, size_t size);
}

namespace {

// Calls still let through before the one that fails; -1: none fails.
long g_allocationsBeforeFailure = -1;

bool FailThisCall() {
  if (g_allocationsBeforeFailure < 0) return false;
  return g_allocationsBeforeFailure-- == 0;
}

}  // namespace

extern "C" void* __wrap_malloc(size_t size) { return FailThisCall() ? nullptr : __real_malloc(size); }

extern "C" void* __wrap_calloc(size_t count, size_t size) {
  return FailThisCall() ? nullptr : __real_calloc(count, size);
}

namespace {

using apkscan_test::OpcodeDexBuilder;
using apkscan_test::OpcodeDexClass;
using apkscan_test::OpcodeDexLayout;
using apkscan_test::OpcodeDexMethod;
using apkscan_test::SimpleCode;

OpcodeDexClass Derived(const std::string& descriptor, std::vector<std::vector<uint16_t>> direct,
                       std::vector<std::vector<uint16_t>> virtuals = {}) {
  OpcodeDexClass c;
  c.descriptor = descriptor;
  c.superclass = "Lcom/a/Base;";
  for (auto& d : direct) c.direct.push_back(OpcodeDexMethod{std::move(d), true, 7});
  for (auto& v : virtuals) c.virtuals.push_back(OpcodeDexMethod{std::move(v), true, 7});
  return c;
}

// Without its opcode buffer a method is still refused (-8) for what the
// buffer is not needed for, and otherwise gets -4 with its registers_size.
TEST(FeatureCheckAllocationTest, HashMethodOpcodesWithoutItsBuffer) {
  OpcodeDexBuilder b;
  b.classes.push_back(Derived("Lcom/a/C;", {SimpleCode(60)}));
  OpcodeDexLayout layout;
  std::vector<uint8_t> bytes = b.build(&layout);
  apkscan::DexFile* dex = apkscan::DexFile_FromMemory(bytes.data(), bytes.size(), 0);
  ASSERT_NE(nullptr, dex);
  const struct {
    const char* what;
    uint32_t codeOff;
    int32_t status;
    uint32_t registersSize;
  } cases[] = {
      {"no code", 0, apkscan::kMethodNotHashable, 0},
      {"code_item header past the image", static_cast<uint32_t>(bytes.size()) - 15, apkscan::kMethodNotHashable, 0},
      {"a method that could be hashed", layout.codeOff[0][0], apkscan::kMethodNoMemory, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    apkscan::ClassDataMethod method{0, 1, c.codeOff};
    apkscan::MethodOpcodeHash out;
    std::memset(&out, 0x5a, sizeof out);
    g_allocationsBeforeFailure = 0;
    const int32_t status = apkscan::HashMethodOpcodes(dex, &method, &out);
    g_allocationsBeforeFailure = -1;
    EXPECT_EQ(c.status, status);
    EXPECT_EQ(c.registersSize, out.registersSize);
    EXPECT_EQ(0u, out.count);
    EXPECT_EQ(std::vector<uint8_t>(16, 0), std::vector<uint8_t>(out.md5, out.md5 + 16));
  }
  apkscan::DexFile_Free(dex);
}

// The digests' order: their bytes as unsigned, as memcmp compares them.
bool Ascending(const apkscan::DigestBytes& x, const apkscan::DigestBytes& y) {
  return std::memcmp(x.data(), y.data(), 16) < 0;
}

// A failure at any allocation of the walk (its opcode buffer, a class's
// decoded data, a record, a tree node) only leaves digests out: what comes
// back is some of the digests, still distinct and ascending, and every
// record not kept is released (the sanitizer build reports a leak).
TEST(FeatureCheckAllocationTest, WalkWithAnAllocationFailingAnywhere) {
  OpcodeDexBuilder b;
  b.classes.push_back(Derived("Lcom/a/A;", {SimpleCode(55), SimpleCode(55, 7), SimpleCode(49)}, {SimpleCode(52)}));
  b.classes.push_back(Derived("Lcom/a/B;", {SimpleCode(50)}, {SimpleCode(53), SimpleCode(54)}));
  b.classes.push_back(Derived("Lcom/a/C;", {SimpleCode(57)}, {SimpleCode(58), SimpleCode(59)}));
  std::vector<uint8_t> bytes = b.build();
  apkscan::DexFile* dex = apkscan::DexFile_FromMemory(bytes.data(), bytes.size(), 0);
  ASSERT_NE(nullptr, dex);
  apkscan::DigestList all;
  apkscan::CollectOpcodeHashesOfDex(dex, 100, &all);
  ASSERT_EQ(8u, all.size());
  int shorter = 0;
  for (long k = 0;; ++k) {
    SCOPED_TRACE(k);
    apkscan::DigestList out;
    g_allocationsBeforeFailure = k;
    apkscan::CollectOpcodeHashesOfDex(dex, 100, &out);
    const bool injected = g_allocationsBeforeFailure < 0;
    g_allocationsBeforeFailure = -1;
    EXPECT_TRUE(std::includes(all.begin(), all.end(), out.begin(), out.end(), Ascending));
    EXPECT_TRUE(std::adjacent_find(out.begin(), out.end(),
                                   [](const auto& x, const auto& y) { return !Ascending(x, y); }) == out.end());
    if (out.size() < all.size()) ++shorter;
    if (!injected) {
      EXPECT_EQ(all, out);
      break;
    }
    ASSERT_LT(k, 1000);
  }
  EXPECT_GT(shorter, 5);
  apkscan::DexFile_Free(dex);
}

}  // namespace
