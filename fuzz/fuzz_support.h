// Pieces shared by the fuzz targets.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace apkscan_fuzz {

// The input as an in-memory file, positioned at its start, so that readers
// that take a descriptor or a path see exactly the input's bytes. -1 when it
// cannot be made.
inline int InputDescriptor(const uint8_t* data, size_t size) {
  int fd = memfd_create("apkscan_fuzz_input", MFD_CLOEXEC);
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
