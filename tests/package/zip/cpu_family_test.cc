/*
 * Checks that the reported processor family follows the build target, that only the two ARM
 * families among those listed need the guard, and that a test override holds until it is cleared.
 */
#include "package/zip/cpu_family.h"

#include <gtest/gtest.h>

namespace apkscan {
namespace {

TEST(CpuFamilyTest, AnswersTheBuildTarget) {
  // An override left in force by an earlier test would hide the build's own answer.
  ClearCpuFamilyOverrideForTesting();
#if defined(__aarch64__)
  EXPECT_EQ(GetCpuFamily(), CpuFamily::kArm64);
#elif defined(__arm__)
  EXPECT_EQ(GetCpuFamily(), CpuFamily::kArm);
#elif defined(__x86_64__)
  EXPECT_EQ(GetCpuFamily(), CpuFamily::kX86_64);
#elif defined(__i386__)
  EXPECT_EQ(GetCpuFamily(), CpuFamily::kX86);
#endif
}

TEST(CpuFamilyTest, OnlyArmFamiliesNeedTheGuard) {
  const struct {
    CpuFamily family;
    bool guarded;
  } cases[] = {{CpuFamily::kArm, true},     {CpuFamily::kArm64, true},   {CpuFamily::kX86, false},
               {CpuFamily::kX86_64, false}, {CpuFamily::kRiscv64, false}, {CpuFamily::kUnknown, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(CpuFamilyNeedsBusFaultGuard(c.family), c.guarded) << static_cast<int>(c.family);
  }
}

TEST(CpuFamilyTest, OverrideLastsUntilCleared) {
  const CpuFamily built = GetCpuFamily();
  SetCpuFamilyOverrideForTesting(CpuFamily::kArm);
  EXPECT_EQ(GetCpuFamily(), CpuFamily::kArm);
  // A second override replaces the first with no clear between, and kUnknown counts as an
  // override, not as its absence.
  SetCpuFamilyOverrideForTesting(CpuFamily::kUnknown);
  EXPECT_EQ(GetCpuFamily(), CpuFamily::kUnknown);
  ClearCpuFamilyOverrideForTesting();
  EXPECT_EQ(GetCpuFamily(), built);
}

}  // namespace
}  // namespace apkscan
