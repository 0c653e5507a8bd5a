// Opens the input as a ZIP archive and extracts every entry it describes, to
// memory and to a descriptor.
//
// The input is served through an in-memory file descriptor, so the archive
// maps exactly the input's bytes. The directory is parsed under the
// bus-fault guard, as on the ARM devices the library ships for.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "package/zip/zip_archive.h"

namespace {

// Entries are extracted only up to this size: a directory may declare 4 GiB.
constexpr int64_t kMaxExtract = int64_t{64} << 20;

using apkscan_fuzz::InputDescriptor;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace apkscan;
  apkscan_fuzz::UseTheGuardedParse();
  int fd = InputDescriptor(data, size);
  if (fd < 0) return 0;
  ZipArchive zip;
  int rc = zip.openFd(fd);
  if (rc != kZipOk) {
    if (rc != kZipFailure) std::abort();  // a sound input cannot fault
    return 0;
  }

  // The earliest of a repeated name is the one a single lookup finds.
  long handles[8];
  const int found = zip.findAllEntries("classes.dex", handles, 8);
  if (found > 0 && handles[0] != zip.findEntry("classes.dex")) std::abort();
  zip.findEntry("AndroidManifest.xml");
  // Every entry lies on the probe chain of its own name.
  std::string name;
  for (int i = 0; i < zip.slotCount; ++i) {
    const ZipSlot& slot = zip.slots[i];
    if (slot.name == nullptr || std::memchr(slot.name, 0, slot.nameLen) != nullptr) continue;
    name.assign(reinterpret_cast<const char*>(slot.name), slot.nameLen);
    if (zip.findEntry(name.c_str()) == kNoZipEntry) std::abort();
  }
  std::vector<long> signatures;
  zip.collectMatching(&signatures, 10, "META-INF/", ".RSA", ".rsa", ".DSA", ".dsa");

  std::vector<uint8_t> buffer;
  std::vector<uint8_t> staged;
  for (int i = 0; i < zip.slotCount; ++i) {
    const ZipSlotHandle h = kZipSlotHandleBase + i;
    int method = 0;
    int64_t uncompLen = 0, compLen = 0, dataOffset = 0, modWhen = 0, crc = 0;
    if (!zip.getEntryInfo(h, &method, &uncompLen, &compLen, &dataOffset, &modWhen, &crc)) continue;
    if (uncompLen > kMaxExtract) continue;
    buffer.assign(static_cast<size_t>(uncompLen) + 1, 0);
    int64_t n = zip.extractToMemory(h, buffer.data());
    if (n != -1 && n != uncompLen) std::abort();
    // Extraction to a descriptor succeeds exactly when extraction to memory
    // does, and writes the same bytes.
    // An empty in-memory file, made as the input's is (memfd_create is not
    // there on every Android API level).
    const int out = InputDescriptor(nullptr, 0);
    if (out < 0) continue;
    const bool written = zip.extractToFile(h, out);
    if (written != (n == uncompLen)) std::abort();
    if (written) {
      if (lseek(out, 0, SEEK_END) != uncompLen) std::abort();
      std::vector<uint8_t> back(static_cast<size_t>(uncompLen) + 1, 0);
      if (uncompLen > 0 && pread(out, back.data(), static_cast<size_t>(uncompLen), 0) != uncompLen) {
        std::abort();
      }
      if (std::memcmp(back.data(), buffer.data(), static_cast<size_t>(uncompLen)) != 0) std::abort();
    }
    close(out);
    // The staged extraction it replaced gives the same result and bytes.
    staged.assign(static_cast<size_t>(uncompLen) + 1, 0);
    if (zip.extractToMemoryStaged(h, staged.data()) != n) std::abort();
    if (n > 0 && std::memcmp(buffer.data(), staged.data(), static_cast<size_t>(n)) != 0) std::abort();
  }
  return 0;
}
