// Parses hostile bytes as a DEX image, plain or optimized, and runs the class
// name and string collectors over whatever the shallow parse accepts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "package/apk_archive.h"
#include "package/dex/dex_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace apkscan;
  // The collectors read through the archive's current DEX; an archive that
  // was never opened holds nothing else and releases only the record.
  ApkArchive archive;
  archive.dex = DexFile_FromMemory(data, size, 0);
  if (archive.dex == nullptr) {
    DexFile* checked = DexFile_FromMemory(data, size, kDexVerifyChecksums | kDexTolerateMismatch);
    DexFile_Free(checked);
    return 0;
  }
  std::vector<std::string> names;
  archive.getClassNames(&names);
  std::vector<std::string> strings;
  archive.getDexStrings(&strings);
  DexFile_Free(DexFile_FromMemory(data, size, kDexVerifyChecksums));
  return 0;
}
