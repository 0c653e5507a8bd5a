// Which processor family the library was built for.
//
// The answer comes from the compiler's target macros, so it is fixed per build.
// The ZIP reader arms its bus-fault guard only on the ARM families; tests on
// other machines override the answer to exercise the guarded path.
#pragma once

namespace apkscan {

enum class CpuFamily {
  kUnknown,
  kArm,
  kArm64,
  kX86,
  kX86_64,
  kRiscv64,
};

// The family of the running build, or the override set for testing.
CpuFamily GetCpuFamily();

// True for kArm and kArm64, the families on which a truncated mapped file is
// guarded against during the directory parse.
bool CpuFamilyNeedsBusFaultGuard(CpuFamily family);

// Test-only: makes GetCpuFamily answer `family` until cleared.
void SetCpuFamilyOverrideForTesting(CpuFamily family);
void ClearCpuFamilyOverrideForTesting();

}  // namespace apkscan
