/*
 * Picks the processor family at compile time from target macros, lets one atomic integer override
 * that choice at run time, and sorts families into those that need the bus-fault guard and those
 * that don't.
 */
#include "package/zip/cpu_family.h"

#include <atomic>

namespace apkscan {
namespace {

constexpr CpuFamily BuildCpuFamily() {
#if defined(__aarch64__)
  return CpuFamily::kArm64;
#elif defined(__arm__)
  return CpuFamily::kArm;
#elif defined(__x86_64__)
  return CpuFamily::kX86_64;
#elif defined(__i386__)
  return CpuFamily::kX86;
#elif defined(__riscv) && __riscv_xlen == 64
  return CpuFamily::kRiscv64;
#else
  // 32-bit RISC-V also ends here, since the branch above requires 64-bit registers.
  return CpuFamily::kUnknown;
#endif
}

// -1 means no override; otherwise the CpuFamily value to answer.
std::atomic<int> gOverride{-1};

}  // namespace

CpuFamily GetCpuFamily() {
  int forced = gOverride.load(std::memory_order_acquire);
  // kUnknown has the value 0, so it can be forced too; only the negative marker falls through to
  // the built-in family.
  if (forced >= 0) return static_cast<CpuFamily>(forced);
  return BuildCpuFamily();
}

bool CpuFamilyNeedsBusFaultGuard(CpuFamily family) {
  return family == CpuFamily::kArm || family == CpuFamily::kArm64;
}

void SetCpuFamilyOverrideForTesting(CpuFamily family) {
  gOverride.store(static_cast<int>(family), std::memory_order_release);
}

void ClearCpuFamilyOverrideForTesting() { gOverride.store(-1, std::memory_order_release); }

}  // namespace apkscan
