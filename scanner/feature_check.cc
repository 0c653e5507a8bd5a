#include "scanner/feature_check.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "package/apk_archive.h"
#include "package/dex/dex_format.h"
#include "package/dex/dex_instructions.h"
#include "primitives/avl_tree.h"
#include "primitives/byte_reader.h"
#include "primitives/md5.h"

namespace apkscan {

const char* FeatureCheckStatusName(int32_t status) {
  switch (status) {
#define APKSCAN_FEATURE_CHECK_STATUS_CASE(name, value, text) \
  case name:                                                 \
    return text;
    APKSCAN_FEATURE_CHECK_STATUS_LIST(APKSCAN_FEATURE_CHECK_STATUS_CASE)
#undef APKSCAN_FEATURE_CHECK_STATUS_CASE
    default:
      return nullptr;
  }
}

namespace {

constexpr std::string_view kSupportLibraryMark = "Landroid/support";
constexpr std::string_view kObjectDescriptor = "Ljava/lang/Object;";
constexpr char kApkSuffix[] = ".apk";
constexpr size_t kApkSuffixLength = 4;

// Most code units Insn_WidthOf reads: a payload's four header units.
constexpr uint64_t kMaxWidthUnits = 4;

// The opcode bytes of one method: kMaxHashedOpcodes and one spare byte.
constexpr size_t kOpcodeBufferSize = kMaxHashedOpcodes + 1;

bool HasApkSuffix(const std::string& path) {
  if (path.size() < kApkSuffixLength + 1) return false;
  const char* tail = path.data() + path.size() - kApkSuffixLength;
  for (size_t i = 0; i < kApkSuffixLength; ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kApkSuffix[i]) return false;
  }
  return true;
}

// Formats whose vB is a method index (or an index the method table bounds).
bool IsInvokeFamily(uint32_t format) {
  switch (format) {
    case kFmt35c:
    case kFmt35ms:
    case kFmt3rc:
    case kFmt3rms:
    case kFmt35mi:
    case kFmt3rmi:
      return true;
    default:
      return false;
  }
}

// The descriptor of type `typeIdx`: its type_id and string_id items inside
// the image, the string data starting inside the data section, and its
// length prefix and terminating zero before the end of both the data section
// and the image. false when any of them is not.
bool LookUpDescriptor(const DexFile* dex, const ByteReader* image, uint32_t typeIdx, std::string_view* out) {
  uint32_t typeItem;
  uint32_t stringIdx;
  if (!DexFile_TableItem(dex, DexFile_HeaderU32(dex, kDexTypeIdsOffOffset),
                         DexFile_HeaderU32(dex, kDexTypeIdsSizeOffset), kDexTypeIdSize, typeIdx, &typeItem) ||
      !ByteReader_Le32At(image, typeItem + kDexTypeIdDescriptorIdxOffset, &stringIdx)) {
    return false;
  }
  uint32_t stringItem;
  uint32_t stringDataOff;
  if (!DexFile_TableItem(dex, DexFile_HeaderU32(dex, kDexStringIdsOffOffset),
                         DexFile_HeaderU32(dex, kDexStringIdsSizeOffset), kDexStringIdSize, stringIdx,
                         &stringItem) ||
      !ByteReader_Le32At(image, stringItem + kDexStringIdDataOffOffset, &stringDataOff)) {
    return false;
  }
  // The image up to the end of the data section, or its own end when the
  // section runs past it: every byte read lies before both ends.
  const uint32_t dataOff = DexFile_HeaderU32(dex, kDexDataOffOffset);
  const uint64_t dataEnd = static_cast<uint64_t>(dataOff) + DexFile_HeaderU32(dex, kDexDataSizeOffset);
  ByteReader readable;
  if (!ByteReader_SubAt(image, 0, dataEnd < image->size ? static_cast<size_t>(dataEnd) : image->size,
                        &readable) ||
      stringDataOff < dataOff || !ByteReader_Seek(&readable, stringDataOff)) {
    return false;
  }
  // The ULEB128 length is passed over byte by byte, never decoded; each
  // continuation byte must be followed by another readable byte.
  uint8_t byte = 0;
  do {
    if (!ByteReader_ReadU8(&readable, &byte)) return false;
  } while ((byte & 0x80) != 0);
  if (ByteReader_Remaining(&readable) == 0) return false;
  const uint8_t* start = readable.data + readable.offset;
  const void* zero = std::memchr(start, 0, ByteReader_Remaining(&readable));
  if (zero == nullptr) return false;
  *out = std::string_view(reinterpret_cast<const char*>(start),
                          static_cast<size_t>(static_cast<const uint8_t*>(zero) - start));
  return true;
}

// Whether the class_def item `def` is one whose methods are hashed.
bool ClassQualifies(const DexFile* dex, const ByteReader* image, const ByteReader* def) {
  uint32_t superclassIdx;
  uint32_t classIdx;
  if (!ByteReader_Le32At(def, kDexClassDefSuperclassIdxOffset, &superclassIdx) ||
      !ByteReader_Le32At(def, kDexClassDefClassIdxOffset, &classIdx)) {
    return false;
  }
  // Also java.lang.Object itself, whose superclass_idx is 0xffffffff.
  if (superclassIdx >= DexFile_HeaderU32(dex, kDexTypeIdsSizeOffset)) return false;
  std::string_view descriptor;
  if (LookUpDescriptor(dex, image, classIdx, &descriptor) &&
      descriptor.find(kSupportLibraryMark) != std::string_view::npos) {
    return false;
  }
  if (LookUpDescriptor(dex, image, superclassIdx, &descriptor) && descriptor == kObjectDescriptor) return false;
  return true;
}

// The digest set, cleared (every record released) on every way out, an
// exception included.
struct DigestSet {
  DigestSet() { AvlInit(&tree, CompareDigest16, FreeMethodHash); }
  ~DigestSet() { AvlClearFree(&tree); }
  DigestSet(const DigestSet&) = delete;
  DigestSet& operator=(const DigestSet&) = delete;
  AvlTree tree;
};

// Eight digest bytes as a big-endian number: numbers compare as the bytes do
// under memcmp.
inline uint64_t BigEndian64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return v;
}

// Opcodes of the invoke family, whose vB is a method index.
struct InvokeTable {
  InvokeTable() {
    for (int op = 0; op < 256; ++op) invoke[op] = IsInvokeFamily(kOpcodeTables.formats[op]);
  }
  bool invoke[256];
};

// The code_item header of `method`: false for a method without code or
// whose header does not lie wholly in the image.
bool CodeItemHeader(const ByteReader* image, const ClassDataMethod* method, ByteReader* header) {
  return method->codeOff != 0 && ByteReader_SubAt(image, method->codeOff, kDexCodeItemHeaderSize, header);
}

// HashMethodOpcodes after its argument tests, over `image` (DexFile_Image),
// with the opcode bytes going to `opcodes` (kOpcodeBufferSize bytes).
int32_t HashInto(const DexFile* dex, const ByteReader* image, const ClassDataMethod* method, MethodOpcodeHash* out,
                 uint8_t* opcodes) {
  std::memset(out, 0, sizeof *out);
  ByteReader header;
  uint16_t registersSize;
  uint32_t insnsSize;
  if (!CodeItemHeader(image, method, &header) ||
      !ByteReader_Le16At(&header, kDexCodeItemRegistersSizeOffset, &registersSize) ||
      !ByteReader_Le32At(&header, kDexCodeItemInsnsSizeOffset, &insnsSize)) {
    return kMethodNotHashable;
  }
  out->registersSize = registersSize;
  const int32_t n = static_cast<int32_t>(insnsSize);
  if (n <= 0) return kFeatureCheckOk;

  static const InvokeTable kInvoke;
  const uint8_t* widths = kOpcodeTables.widths;
  const uint32_t methodIdsSize = DexFile_HeaderU32(dex, kDexMethodIdsSizeOffset);
  // The instructions, from the end of the header to the end of the image
  // (the header lies in the image, so its end is at most the image's).
  const size_t insnsOffset = method->codeOff + kDexCodeItemHeaderSize;
  ByteReader insns;
  if (!ByteReader_SubAt(image, insnsOffset, image->size - insnsOffset, &insns)) return kMethodNotHashable;
  // The walk is the hot loop of the check, and works on the bytes of `insns`
  // directly, counting in code units: no unit is loaded, nor a pointer to it
  // formed, before the unit is known to lie below `units`, the whole units
  // from the first instruction to the image end. Where the units a width
  // depends on (up to a payload's four header units) all lie there, the
  // width is taken directly and bounded afterwards; near the end
  // Insn_WidthWithin checks each unit it reads.
  const uint8_t* const code = insns.data;
  const uint64_t units = insns.size / kDexCodeUnitSize;
  uint32_t count = 0;
  uint32_t position = 0;
  do {
    if (!FitsWithin(position, 1, units)) return kMethodNotHashable;
    const uint8_t* at = code + kDexCodeUnitSize * static_cast<size_t>(position);
    const auto* insn = reinterpret_cast<const uint16_t*>(at);
    uint32_t width;
    if (FitsWithin(position, kMaxWidthUnits, units)) {
      const uint16_t unit = LoadLe16(at);
      // Insn_WidthOf: the payloads by their header, every other unit by the
      // widths entry of its low byte.
      width = unit == kPackedSwitchSignature || unit == kSparseSwitchSignature || unit == kArrayDataSignature
                  ? Insn_WidthOf(insn)
                  : widths[unit & 0xff];
      if (!FitsWithin(position, width, units)) width = 0;
    } else {
      width = Insn_WidthWithin(insn, code + insns.size);
    }
    if (width == 0) return kMethodNotHashable;
    const uint8_t opcode = at[0];  // the low byte of the first unit
    // Only the invoke family's vB is tested. Every format of the family holds
    // vB in the unit after the first, as the decoder reads it; the width check
    // above keeps that unit below `units`.
    if (kInvoke.invoke[opcode] && LoadLe16(at + kDexCodeUnitSize) >= methodIdsSize) return kMethodNotHashable;
    opcodes[count++] = opcode;
    if (count == kMaxHashedOpcodes) break;
    // The whole instruction lies inside the image, so the position cannot wrap.
    position += width;
  } while (position < static_cast<uint32_t>(n));
  if (count >= kMinHashedOpcodes) {
    Md5Digest(opcodes, static_cast<int32_t>(count), out->md5);
    out->count = count;
  }
  return kFeatureCheckOk;
}

// Hashes one method and keeps a record of it when its digest is new. The
// method is hashed into a record of this frame and looked up first, so only
// a new digest costs an allocation; the opcode buffer is the walk's own.
void AddMethod(const DexFile* dex, const ByteReader* image, const ClassDataMethod* method, AvlTree* set,
               uint8_t* opcodes) {
  MethodOpcodeHash hashed;
  if (HashInto(dex, image, method, &hashed, opcodes) != kFeatureCheckOk || hashed.count == 0 || AvlFind(set, &hashed) != nullptr) {
    return;
  }
  auto* record = static_cast<MethodOpcodeHash*>(std::malloc(sizeof(MethodOpcodeHash)));
  if (record == nullptr) return;
  *record = hashed;
  if (AvlInsert(set, record) != kAvlOk) FreeMethodHash(record);
}

}  // namespace

int32_t CompareDigest16(const void* a, const void* b) {
  const uint8_t* x = static_cast<const MethodOpcodeHash*>(a)->md5;
  const uint8_t* y = static_cast<const MethodOpcodeHash*>(b)->md5;
  uint64_t p = BigEndian64(x), q = BigEndian64(y);
  if (p == q) {
    p = BigEndian64(x + 8);
    q = BigEndian64(y + 8);
  }
  return p < q ? -1 : (p > q ? 1 : 0);
}

void FreeMethodHash(void* record) { std::free(record); }

std::string FeatureCheckDescription() { return std::string(); }

int32_t HashMethodOpcodes(const DexFile* dex, const ClassDataMethod* method, MethodOpcodeHash* out) {
  if (dex == nullptr || method == nullptr || out == nullptr) return kMethodNotHashable;
  // A method without code, or whose code_item header lies past the image, is
  // refused before any buffer is asked for, and registers_size is recorded
  // before it: a method refused for want of its buffer still has it.
  std::memset(out, 0, sizeof *out);
  const ByteReader image = DexFile_Image(dex);
  ByteReader header;
  uint16_t registersSize;
  if (!CodeItemHeader(&image, method, &header) ||
      !ByteReader_Le16At(&header, kDexCodeItemRegistersSizeOffset, &registersSize)) {
    return kMethodNotHashable;
  }
  out->registersSize = registersSize;
  auto* opcodes = static_cast<uint8_t*>(std::malloc(kOpcodeBufferSize));
  if (opcodes == nullptr) return kMethodNoMemory;
  int32_t status = HashInto(dex, &image, method, out, opcodes);
  std::free(opcodes);
  return status;
}

void CollectOpcodeHashesOfDex(const DexFile* dex, int32_t max, DigestList* out) {
  DigestSet set;
  // The tree refuses to grow past kAvlMaxElements, so a larger max would only
  // hash methods that can no longer be kept.
  const int32_t limit = max < kAvlMaxElements ? max : kAvlMaxElements;
  const uint32_t classDefsOff = DexFile_HeaderU32(dex, kDexClassDefsOffOffset);
  const uint32_t classDefsSize = DexFile_HeaderU32(dex, kDexClassDefsSizeOffset);
  const ByteReader image = DexFile_Image(dex);
  // One opcode buffer for the whole walk. Without it no method can be hashed,
  // as each would fail for want of its buffer.
  std::unique_ptr<uint8_t, decltype(&std::free)> opcodes(static_cast<uint8_t*>(std::malloc(kOpcodeBufferSize)),
                                                         &std::free);
  if (opcodes == nullptr) return;
  for (int32_t i = 0; i < static_cast<int32_t>(classDefsSize); ++i) {
    uint32_t item;
    ByteReader def;
    // Items lie at increasing offsets: once one falls outside the image, so
    // does every later one, and each would only be skipped.
    if (!DexFile_TableItem(dex, classDefsOff, classDefsSize, kDexClassDefSize, static_cast<uint32_t>(i), &item) ||
        !ByteReader_SubAt(&image, item, kDexClassDefSize, &def)) {
      break;
    }
    if (!ClassQualifies(dex, &image, &def)) continue;
    // The class data starts inside the image and is read no further than its end.
    uint32_t classDataOff;
    ByteReader classData = image;
    if (!ByteReader_Le32At(&def, kDexClassDefClassDataOffOffset, &classDataOff) || classDataOff == 0 ||
        !ByteReader_Seek(&classData, classDataOff) || ByteReader_Remaining(&classData) == 0) {
      continue;
    }
    const uint8_t* cursor = classData.data + classData.offset;
    ClassData* data = ClassData_Read(&cursor, classData.data + classData.size);
    if (data == nullptr) continue;
    for (uint32_t m = 0; m < data->directMethodsSize && AvlCount(&set.tree) < limit; ++m) {
      AddMethod(dex, &image, &data->directMethods[m], &set.tree, opcodes.get());
    }
    for (uint32_t m = 0; m < data->virtualMethodsSize && AvlCount(&set.tree) < limit; ++m) {
      AddMethod(dex, &image, &data->virtualMethods[m], &set.tree, opcodes.get());
    }
    std::free(data);
  }
  AvlIterator it;
  for (AvlIterBegin(&set.tree, &it); !AvlIterAtEnd(&it); AvlIterNext(&it)) {
    const auto* record = static_cast<const MethodOpcodeHash*>(AvlIterGet(&it));
    out->emplace_back(reinterpret_cast<const char*>(record->md5),
                      reinterpret_cast<const char*>(record->md5) + sizeof record->md5);
  }
}

int32_t CollectOpcodeHashes(ApkArchive* archive, int32_t max, DigestList* out) {
  DexFile* dex = nullptr;
  int32_t status = archive->openClassesDex(&dex);
  if (status != kApkOk) return status;
  CollectOpcodeHashesOfDex(dex, max, out);
  return kFeatureCheckOk;
}

int32_t RunFeatureCheck(const oru::ReqFeatureCheck& request, oru::RspFeatureCheck* response) {
  response->rspValue0 = kFeatureResultValue;
  if (!HasApkSuffix(request.apkPath)) {
    response->resultCode = kFeatureBadPath;
    return kFeatureCheckOk;
  }
  auto archive = std::make_unique<ApkArchive>();
  int32_t status = archive->open(request.apkPath);
  if (status != kApkOk) {
    response->resultCode = status;
    return kFeatureCheckOk;
  }
  int32_t dexCode = kFeatureCheckOk;
  int32_t manifestCode = kFeatureCheckOk;
  for (const auto& [kind, value] : request.requestedKinds) {
    if (value <= 0) continue;
    if (kind == kFeatureMethodOpcodeDigests) {
      DigestList& digests = response->results[kFeatureMethodOpcodeDigests];
      dexCode = CollectOpcodeHashes(archive.get(), value, &digests);
      if (dexCode != kFeatureCheckOk || digests.empty()) {
        response->results.erase(kFeatureMethodOpcodeDigests);
        if (dexCode == kFeatureCheckOk) dexCode = kFeatureNothingFound;
      }
    } else if (kind == kFeatureManifestDigests) {
      DigestList listed;
      int32_t count = 0;
      DigestBytes simHash;
      manifestCode = CollectManifestDigests(archive.get(), value, request.simHashMinDigests,
                                            request.maxManifestDigests, &listed, &count, &simHash);
      if (manifestCode != kApkOk) continue;
      if (count >= 1) {
        response->results[kFeatureManifestSimHash] = DigestList{std::move(simHash)};
        response->manifestDigestCount = count;
      } else if (!listed.empty()) {
        response->manifestDigestCount = static_cast<int32_t>(listed.size());
        response->results[kFeatureManifestDigests] = std::move(listed);
      } else {
        manifestCode = kFeatureNothingFound;
      }
    }
  }
  response->resultCode = manifestCode * 100 + dexCode;
  return kFeatureCheckOk;
}

}  // namespace apkscan
