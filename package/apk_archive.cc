#include "package/apk_archive.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "primitives/base64.h"
#include "primitives/byte_reader.h"
#include "primitives/sha1.h"

namespace apkscan {

const char* ApkStatusName(int status) {
  switch (status) {
#define APKSCAN_APK_STATUS_CASE(name, value, text) \
  case name:                                       \
    return text;
    APKSCAN_APK_STATUS_LIST(APKSCAN_APK_STATUS_CASE)
#undef APKSCAN_APK_STATUS_CASE
    default:
      return nullptr;
  }
}

namespace {

constexpr char kClassesDex[] = "classes.dex";
constexpr char kManifestMf[] = "META-INF/MANIFEST.MF";
constexpr char kAndroidManifest[] = "AndroidManifest.xml";
constexpr char kAnyCrc[] = "*";

// The digest line of MANIFEST.MF: the section's name line ends in
// "classes.dex\r\n" (13 bytes), the attribute name "SHA1-Digest: " (13 bytes)
// follows directly, and its value is the 28-character base64 of a SHA-1.
constexpr char kDexLineEnd[] = "classes.dex\r\n";
constexpr char kSha1Attribute[] = "SHA1-Digest: ";
constexpr size_t kDexLineEndLength = sizeof(kDexLineEnd) - 1;
constexpr size_t kSha1AttributeLength = sizeof(kSha1Attribute) - 1;
constexpr size_t kDigestOffset = kDexLineEndLength + kSha1AttributeLength;  // 26
constexpr size_t kDigestLength = 28;

constexpr size_t kSha1Size = 20;
constexpr int kSha1Base64Capacity = 41;

// Raw deflate emits at most 258 bytes per two bits of input (a maximal match
// with one-bit length and distance codes), 1032 bytes per compressed byte.
constexpr uint64_t kMaxDeflateRatio = 1032;

// Whether an extraction of `handle` into a buffer of `uncompLen` bytes can
// succeed at all. A declared size that no compressed data of the entry's
// length can inflate to, or data that reaches the end of the file, fails the
// extraction anyway; refusing it first spares the allocation of a buffer
// sized from the hostile directory.
bool ExtractionCanSucceed(const ZipArchive& zip, ZipSlotHandle handle, int64_t uncompLen) {
  int method = 0;
  int64_t compLen = 0;
  if (!zip.getEntryInfo(handle, &method, nullptr, &compLen, nullptr, nullptr, nullptr)) {
    return false;
  }
  if (method == 0) return true;  // getEntryInfo has bounded stored data by the file
  return static_cast<uint64_t>(uncompLen) <=
         (static_cast<uint64_t>(compLen) + 1) * kMaxDeflateRatio;
}

// ASCII case-insensitive equality of two zero-terminated texts, whatever
// the locale.
bool EqualsIgnoringAsciiCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a);
    unsigned char y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// A type descriptor as a dotted class name: "Lcom/a/B;" gives "com.a.B".
// Bytes are kept as they are; nothing is decoded.
void DescriptorToClassName(const char* bytes, size_t length, std::string* out) {
  if (length > 1 && bytes[0] == 'L' && bytes[length - 1] == ';') {
    out->assign(bytes + 1, length - 2);
  } else {
    out->assign(bytes, length);
  }
  std::replace(out->begin(), out->end(), '/', '.');
}

}  // namespace

bool ExtractToNewArray(const ZipArchive& zip, ZipSlotHandle handle, size_t spare, uint8_t** data,
                       int64_t* length) {
  *data = nullptr;
  int64_t size = 0;
  if (!zip.getEntryInfo(handle, nullptr, &size, nullptr, nullptr, nullptr, nullptr)) return false;
  if (!ExtractionCanSucceed(zip, handle, size)) return false;
  // Where size_t has 32 bits, a declared size of 4 GiB or more (plus the
  // spare bytes) would wrap the array length below what extraction writes.
  if (static_cast<uint64_t>(size) > SIZE_MAX - spare) return false;
  *data = new (std::nothrow) uint8_t[static_cast<size_t>(size) + spare];
  if (*data == nullptr) return false;
  *length = zip.extractToMemory(handle, *data);
  return *length == size;
}

bool ZipEntryInfo_NameLess(const ZipEntryInfo& a, const ZipEntryInfo& b) {
  size_t common = std::min(a.name.size(), b.name.size());
  int order = std::memcmp(a.name.data(), b.name.data(), common);
  if (order != 0) return order < 0;
  return a.name.size() < b.name.size();
}

namespace {

// The base64 text of a finished SHA-1 into *out, emptied first; the
// encoder's result.
int DigestToBase64(std::string* out, const uint8_t* digest) {
  out->clear();
  char text[kSha1Base64Capacity];
  int written = Base64Encode(digest, static_cast<int>(kSha1Size), text, kSha1Base64Capacity);
  if (written > 0) out->assign(text, static_cast<size_t>(written));
  return written;
}

void HashPiece(void* context, const uint8_t* data, size_t length) {
  // Pieces are at most kInflatePieceSize bytes.
  Sha1Input(static_cast<Sha1Context*>(context), data, static_cast<int32_t>(length));
}

// A DEX image's class_defs table, checked whole to lie within the image, and
// where its type_ids table is, from its header.
struct ClassTables {
  ByteReader classDefs;  // every class_def_item, count * 32 bytes
  uint32_t classDefsSize;
  uint32_t typeIdsOff;
  uint32_t typeIdsSize;
};

// false when the class_defs table does not lie wholly within the image.
bool ClassTablesOf(const DexFile* dex, ClassTables* t) {
  t->classDefsSize = DexFile_HeaderU32(dex, kDexClassDefsSizeOffset);
  t->typeIdsOff = DexFile_HeaderU32(dex, kDexTypeIdsOffOffset);
  t->typeIdsSize = DexFile_HeaderU32(dex, kDexTypeIdsSizeOffset);
  return DexFile_TableReader(dex, DexFile_HeaderU32(dex, kDexClassDefsOffOffset), t->classDefsSize,
                             kDexClassDefSize, &t->classDefs);
}

// The descriptor of the class of `classDef`, a reader over one class_def_item,
// each table item checked to lie in the image before it is read.
bool ClassDescriptorOf(const DexFile* dex, const ClassTables& t, const ByteReader& classDef,
                       const char** bytes, size_t* length) {
  uint32_t classIdx = 0;
  uint32_t descriptorIdx = 0;
  ByteReader typeId;
  return ByteReader_Le32At(&classDef, kDexClassDefClassIdxOffset, &classIdx) &&
         DexFile_TableItemReader(dex, t.typeIdsOff, t.typeIdsSize, kDexTypeIdSize, classIdx,
                                 &typeId) &&
         ByteReader_Le32At(&typeId, kDexTypeIdDescriptorIdxOffset, &descriptorIdx) &&
         DexFile_GetStringBytes(dex, descriptorIdx, bytes, length);
}

}  // namespace

int Sha1Base64(std::string* out, const uint8_t* data, uint32_t length) {
  uint8_t digest[kSha1Size];
  Sha1Digest(data, static_cast<int32_t>(length), digest);
  return DigestToBase64(out, digest);
}

ApkArchive::ApkArchive() : dex(nullptr), dexMapping() {}

ApkArchive::~ApkArchive() {
  zip.close();
  releaseDex();
}

void ApkArchive::releaseDex() {
  DexFile_Free(dex);
  dex = nullptr;
  FileMapping_Release(&dexMapping);
  dexMapping = FileMapping();
}

int ApkArchive::open(const std::string& path) {
  return zip.open(path.c_str()) == kZipOk ? kApkOk : kApkFailure;
}

int ApkArchive::openClassesDex(DexFile** out) {
  ZipSlotHandle handle = zip.findEntry(kClassesDex);
  if (handle == kNoZipEntry) return kApkEntryAbsent;
  int status = openDexEntry(handle, nullptr, false);
  if (status == kApkOk && out != nullptr) *out = dex;
  return status;
}

int ApkArchive::openDexEntry(ZipSlotHandle handle, std::string* digest, bool wantDigest) {
  int64_t length = 0;
  if (!zip.getEntryInfo(handle, nullptr, &length, nullptr, nullptr, nullptr, nullptr)) {
    return kApkFailure;  // the current DEX stays as it was
  }
  releaseDex();
  // A declared size that the entry's data cannot inflate to fails the
  // extraction anyway: it is refused before the mapping is reserved, so that
  // the status does not depend on whether the address space could hold it.
  // An empty entry goes on to fail at the mapping, whatever its data.
  if (length > 0 && !ExtractionCanSucceed(zip, handle, length)) return kApkFailure;
  // Where size_t has 32 bits, a size of 4 GiB or more cannot be mapped; cast
  // to size_t it would map a wrapped, smaller length.
  if (static_cast<uint64_t>(length) > SIZE_MAX) return kApkMappingFailed;
  // An empty entry fails here too: an empty mapping cannot be made.
  if (FileMapping_CreatePrivateAnonymous(static_cast<size_t>(length), &dexMapping) != 0) {
    dexMapping = FileMapping();
    return kApkMappingFailed;
  }
  // Sha1Base64 takes the image's length as a signed 32-bit count; an image
  // beyond that keeps its digest of the whole image taken afterwards, so that
  // both forms give the same text for every length.
  const bool hashing = wantDigest && digest != nullptr;
  const bool hashPieces = hashing && static_cast<uint64_t>(length) <= INT32_MAX;
  Sha1Context sha;
  Sha1Reset(&sha);
  const ExtractionSink sink{HashPiece, &sha};
  // The failed mapping stays in dexMapping until the next open or the
  // destructor releases it.
  if (zip.extractToMemory(handle, dexMapping.addr, hashPieces ? &sink : nullptr) != length) {
    return kApkFailure;
  }
  dex = DexFile_FromMemory(dexMapping.addr, static_cast<size_t>(length), 0);
  if (dex == nullptr) return kApkBadDex;
  if (hashPieces) {
    uint8_t sum[kSha1Size];
    Sha1Result(&sha, sum);
    DigestToBase64(digest, sum);
  } else if (hashing) {
    Sha1Base64(digest, dexMapping.addr, static_cast<uint32_t>(length));
  }
  return kApkOk;
}

int ApkArchive::openDexEntryTwoPass(ZipSlotHandle handle, std::string* digest, bool wantDigest) {
  int64_t length = 0;
  if (!zip.getEntryInfo(handle, nullptr, &length, nullptr, nullptr, nullptr, nullptr)) {
    return kApkFailure;
  }
  releaseDex();
  if (length > 0 && !ExtractionCanSucceed(zip, handle, length)) return kApkFailure;
  if (static_cast<uint64_t>(length) > SIZE_MAX) return kApkMappingFailed;
  if (FileMapping_CreateAnonymous(static_cast<size_t>(length), &dexMapping) != 0) {
    dexMapping = FileMapping();
    return kApkMappingFailed;
  }
  if (zip.extractToMemoryStaged(handle, dexMapping.addr) != length) return kApkFailure;
  dex = DexFile_FromMemory(dexMapping.addr, static_cast<size_t>(length), 0);
  if (dex == nullptr) return kApkBadDex;
  if (wantDigest && digest != nullptr) {
    Sha1Base64(digest, dexMapping.addr, static_cast<uint32_t>(length));
  }
  return kApkOk;
}

int ApkArchive::findEntries(const char* name, long* handles, int max) {
  return zip.findAllEntries(name, handles, max);
}

int ApkArchive::readEntry(uint8_t** data, int64_t* length, const char* name) {
  *data = nullptr;
  ZipSlotHandle handle = zip.findEntry(name);
  if (handle == kNoZipEntry) return kApkFailure;
  return ExtractToNewArray(zip, handle, 0, data, length) ? kApkOk : kApkFailure;
}

int ApkArchive::readEntryString(std::string* out, const char* name) {
  uint8_t* data = nullptr;
  int64_t length = 0;
  int status = readEntry(&data, &length, name);
  // Released on every way out, a copy that runs out of memory included.
  std::unique_ptr<uint8_t[]> owner(data);
  if (status == kApkOk && length > 0) {
    out->assign(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  }
  return status;
}

int ApkArchive::readManifest(std::string* out) { return readEntryString(out, kAndroidManifest); }

int ApkArchive::getManifestDexDigest(std::string* out) {
  ZipSlotHandle handle = zip.findEntry(kManifestMf);
  if (handle == kNoZipEntry) return kApkEntryAbsent;
  uint8_t* text = nullptr;
  int64_t length = 0;
  int status = kApkFailure;
  // One more byte for the zero that ends the text searched.
  const bool extracted = ExtractToNewArray(zip, handle, 1, &text, &length);
  std::unique_ptr<uint8_t[]> owner(text);  // released on every way out
  if (extracted) {
    text[length] = 0;
    const char* begin = reinterpret_cast<const char*>(text);
    // The line is searched for in the text before its first zero byte; the
    // first occurrence there counts, even at the end of a longer name. The
    // attribute and the digest are then read from the whole entry.
    const std::string_view searched(begin, std::strlen(begin));
    const size_t at = searched.find(kDexLineEnd);
    ByteReader entry;
    ByteReader_Init(&entry, text, static_cast<size_t>(length));
    ByteReader attribute;
    ByteReader digest;
    if (at != std::string_view::npos &&
        ByteReader_SubAt(&entry, at + kDexLineEndLength, kSha1AttributeLength, &attribute) &&
        std::memcmp(attribute.data, kSha1Attribute, kSha1AttributeLength) == 0 &&
        ByteReader_SubAt(&entry, at + kDigestOffset, kDigestLength, &digest)) {
      out->assign(reinterpret_cast<const char*>(digest.data), kDigestLength);
      status = kApkOk;
    }
  }
  return status;
}

int ApkArchive::getClassNames(std::vector<std::string>* out) {
  if (dex == nullptr) return kApkFailure;
  ClassTables tables;
  // The whole table must fit before the vector is sized from its count.
  if (!ClassTablesOf(dex, &tables)) return kApkBadBounds;
  out->resize(tables.classDefsSize);
  ByteReader classDef;
  for (uint32_t i = 0; ByteReader_ReadSub(&tables.classDefs, kDexClassDefSize, &classDef); ++i) {
    const char* bytes;
    size_t length;
    if (!ClassDescriptorOf(dex, tables, classDef, &bytes, &length)) {
      return kApkBadBounds;
    }
    DescriptorToClassName(bytes, length, &(*out)[i]);
  }
  return kApkOk;
}

int ApkArchive::getDexStrings(std::vector<std::string>* out) {
  if (dex == nullptr) return kApkFailure;
  const uint32_t count =
      std::min(DexFile_HeaderU32(dex, kDexStringIdsSizeOffset), kApkMaxDexStrings);
  out->resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const char* bytes;
    size_t length;
    if (!DexFile_GetStringBytes(dex, i, &bytes, &length)) return kApkBadBounds;
    if (length < kApkMaxDexStringLength) (*out)[i].assign(bytes, length);
  }
  return kApkOk;
}

int ApkArchive::getClassNameViews(std::vector<std::string_view>* out, std::vector<char>* arena) {
  out->clear();
  arena->clear();
  if (dex == nullptr) return kApkFailure;
  ClassTables tables;
  if (!ClassTablesOf(dex, &tables)) return kApkBadBounds;
  // First the descriptors as they lie in the image, to size the arena once.
  out->reserve(tables.classDefsSize);
  size_t total = 0;
  ByteReader classDef;
  while (ByteReader_ReadSub(&tables.classDefs, kDexClassDefSize, &classDef)) {
    const char* bytes;
    size_t length;
    if (!ClassDescriptorOf(dex, tables, classDef, &bytes, &length)) {
      out->clear();
      return kApkBadBounds;
    }
    if (length > 1 && bytes[0] == 'L' && bytes[length - 1] == ';') {
      ++bytes;
      length -= 2;
    }
    out->emplace_back(bytes, length);
    total += length + 1;
  }
  arena->resize(total);
  char* at = arena->data();
  for (std::string_view& name : *out) {
    char* begin = at;
    for (char c : name) *at++ = c == '/' ? '.' : c;
    *at++ = '\0';
    name = std::string_view(begin, static_cast<size_t>(at - begin - 1));
  }
  return kApkOk;
}

int ApkArchive::getDexStringViews(std::vector<std::string_view>* out) {
  out->clear();
  if (dex == nullptr) return kApkFailure;
  const uint32_t count =
      std::min(DexFile_HeaderU32(dex, kDexStringIdsSizeOffset), kApkMaxDexStrings);
  out->reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const char* bytes;
    size_t length;
    if (!DexFile_GetStringBytes(dex, i, &bytes, &length)) {
      out->clear();
      return kApkBadBounds;
    }
    out->push_back(length < kApkMaxDexStringLength ? std::string_view(bytes, length) : std::string_view());
  }
  return kApkOk;
}

bool ApkArchive::matchZipEntry(const ZipEntryInfo& e) {
  ZipSlotHandle handle = zip.findEntry(e.name.c_str());
  if (handle == kNoZipEntry) return false;
  const ZipSlot* slot = zip.slotOf(handle);
  if (slot == nullptr) return false;
  if (e.size != -1) {
    int64_t size = 0;
    // An entry whose local header or data lies past the end of the file has
    // no size from getEntryInfo; it is matched on its directory record's
    // size, which the slot holds.
    if (!zip.getEntryInfo(handle, nullptr, &size, nullptr, nullptr, nullptr, nullptr)) {
      size = static_cast<int64_t>(slot->uncompSize);
    }
    if (size != e.size) return false;
  }
  if (e.crc == kAnyCrc) return true;
  char text[16];
  std::snprintf(text, sizeof(text), "%x", static_cast<unsigned>(slot->crc32 & 0xFFFFFFFFu));
  return EqualsIgnoringAsciiCase(text, e.crc.c_str());
}

void ApkArchive::listZipEntries(std::vector<ZipEntryInfo>* out) {
  out->clear();
  for (int i = 0; zip.slots != nullptr && i < zip.slotCount; ++i) {
    const ZipSlot& slot = zip.slots[i];
    if (slot.name == nullptr) continue;
    ZipEntryInfo info;
    const void* zero = std::memchr(slot.name, 0, slot.nameLen);
    size_t nameLength = zero != nullptr
                            ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - slot.name)
                            : slot.nameLen;
    info.name.assign(reinterpret_cast<const char*>(slot.name), nameLength);
    info.size = static_cast<int64_t>(slot.uncompSize);
    char crc[24];
    std::snprintf(crc, sizeof(crc), "%04llX", static_cast<unsigned long long>(slot.crc32));
    info.crc = crc;
    out->push_back(std::move(info));
  }
  std::sort(out->begin(), out->end(), ZipEntryInfo_NameLess);
}

}  // namespace apkscan
