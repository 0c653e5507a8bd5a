// Which processor family the ZIP reader takes the build to run on.
//
// Without an override the answer comes from the compiler's target macros and
// is the same for every call of one build. An override, process-wide and in
// force until cleared, replaces it for every later call: tests, the fuzz
// targets and the scan benchmark set one (kArm64 on any machine) so that the
// guarded path runs where it would not. The ZIP reader arms its bus-fault
// guard exactly when the answer is one of the ARM families; it guards the
// directory parse of an open only, never the reads of a later extraction.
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

// For tests, fuzz targets and benchmarks: makes GetCpuFamily answer `family`
// on every thread until cleared; the clear restores the built-in answer.
void SetCpuFamilyOverrideForTesting(CpuFamily family);
void ClearCpuFamilyOverrideForTesting();

}  // namespace apkscan
