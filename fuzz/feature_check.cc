// Treats the input as a classes.dex image and runs the feature check's walk
// over it: every class_def, its descriptor lookups, its class data and the
// instruction walk of every method, with a large and a small limit. The
// digests must come out distinct, ascending and 16 bytes each.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "package/dex/dex_file.h"
#include "scanner/feature_check.h"

namespace {

void Walk(const apkscan::DexFile* dex, int32_t max) {
  apkscan::DigestList out;
  apkscan::CollectOpcodeHashesOfDex(dex, max, &out);
  if (out.size() > static_cast<size_t>(max)) std::abort();
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i].size() != 16) std::abort();
    if (i > 0 && std::memcmp(out[i - 1].data(), out[i].data(), 16) >= 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace apkscan;
  // The archive hands the image over in its own mapping; a copy of exactly
  // the input's length lets the sanitizers see any read past its end.
  auto* image = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
  if (image == nullptr) return 0;
  if (size != 0) std::memcpy(image, data, size);
  for (uint32_t flags : {0u, kDexTolerateMismatch}) {
    DexFile* dex = DexFile_FromMemory(image, size, flags);
    if (dex == nullptr) continue;
    Walk(dex, 100000);
    Walk(dex, 2);
    DexFile_Free(dex);
  }
  std::free(image);
  return 0;
}
