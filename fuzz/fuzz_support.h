// Pieces shared by the fuzz targets.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "package/zip/cpu_family.h"

namespace apkscan_fuzz {

// The ZIP directory is parsed under the bus-fault guard, as on the ARM devices
// the library ships for: built for ARM the processor-family layer arms it
// itself; elsewhere the test-only override stands in for an ARM64 build.
inline void UseTheGuardedParse() {
#if !defined(__aarch64__) && !defined(__arm__)
  apkscan::SetCpuFamilyOverrideForTesting(apkscan::CpuFamily::kArm64);
#endif
}

// The input as an in-memory file, positioned at its start, so that readers
// that take a descriptor or a path see exactly the input's bytes. -1 when it
// cannot be made.
inline int InputDescriptor(const uint8_t* data, size_t size) {
#if defined(__ANDROID__) && __ANDROID_API__ < 30
  // Bionic has memfd_create from API level 30 on: an unlinked temporary file.
  char path[] = "/data/local/tmp/apkscan_fuzz_XXXXXX";
  int fd = mkstemp(path);
  if (fd >= 0) unlink(path);
#else
  int fd = memfd_create("apkscan_fuzz_input", MFD_CLOEXEC);
#endif
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) {
      close(fd);
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  if (lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace apkscan_fuzz
