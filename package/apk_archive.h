// One open APK as the scanner sees it: the ZIP container over the file, plus
// the DEX image currently extracted from it, held in an anonymous mapping and
// parsed in place.
//
// An ApkArchive lives for one call: created, opened, used and deleted before
// the call returns. Failures are negative status codes; nothing throws or logs.
// At most one DEX image is held at a time: openClassesDex and openDexEntry
// replace the previous one, and names or strings collected from it are copies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "package/dex/dex_file.h"
#include "package/zip/file_mapping.h"
#include "package/zip/zip_archive.h"

namespace apkscan {

// Status codes of ApkArchive, one line each: name, value, text.
//   kApkEntryAbsent    "classes.dex" or "META-INF/MANIFEST.MF" is absent
//   kApkFailure        cannot open, entry unreadable or absent, bad digest line, no DEX
//   kApkMappingFailed  the anonymous mapping for a DEX entry (also an empty one)
//   kApkBadDex         the extracted bytes are not an acceptable DEX image
//   kApkBadBounds      a class or string table item, or string data, is out of bounds
#define APKSCAN_APK_STATUS_LIST(V)         \
  V(kApkOk, 0, "ok")                      \
  V(kApkEntryAbsent, -1, "entry absent")  \
  V(kApkFailure, -2, "failure")           \
  V(kApkMappingFailed, -4, "mapping failed") \
  V(kApkBadDex, -5, "bad dex")            \
  V(kApkBadBounds, -7, "bad bounds")

enum ApkStatus : int {
#define APKSCAN_APK_STATUS_ENUM(name, value, text) name = value,
  APKSCAN_APK_STATUS_LIST(APKSCAN_APK_STATUS_ENUM)
#undef APKSCAN_APK_STATUS_ENUM
};

// The text of an ApkStatus value, or null for any other value.
const char* ApkStatusName(int status);

// getDexStrings keeps at most this many strings, and only those shorter than
// kApkMaxDexStringLength bytes.
constexpr uint32_t kApkMaxDexStrings = 20000;
constexpr size_t kApkMaxDexStringLength = 64;

// The description of a ZIP entry against which an entry is matched.
struct ZipEntryInfo {
  std::string name;  // compared exactly
  int64_t size = -1;  // expected uncompressed size; -1 means any
  std::string crc;   // expected CRC-32 as hexadecimal text; "*" means any
};

// Name order: the common length compared as unsigned bytes, then the shorter first.
bool ZipEntryInfo_NameLess(const ZipEntryInfo& a, const ZipEntryInfo& b);

// Replaces *out with the base64 text of the SHA-1 of the bytes (28
// characters ending in one "="); returns the encoder's result, 28.
int Sha1Base64(std::string* out, const uint8_t* data, uint32_t length);

// Extracts an entry into a new[] array of its uncompressed length plus
// `spare` bytes, stored to *data (null when nothing was allocated; the caller
// delete[]s it, on failure too). *length receives the extraction's result.
// true when the whole entry was extracted. An entry whose extraction cannot
// succeed (data reaching the end of the file, a declared size beyond what its
// compressed data can inflate to, or beyond what the address space can hold)
// is refused before anything is allocated.
bool ExtractToNewArray(const ZipArchive& zip, ZipSlotHandle handle, size_t spare, uint8_t** data,
                       int64_t* length);

class ApkArchive {
 public:
  ApkArchive();
  // Closes the archive and releases the current DEX image and its mapping.
  ~ApkArchive();
  ApkArchive(const ApkArchive&) = delete;
  ApkArchive& operator=(const ApkArchive&) = delete;

  // kApkOk, or kApkFailure when the ZIP container cannot be opened (any
  // result of ZipArchive::open but kZipOk: bus fault and system errors included).
  int open(const std::string& path);

  // Extracts and parses the earliest "classes.dex" as the current DEX; on
  // kApkOk also stores it to *out. kApkEntryAbsent no such entry, kApkFailure
  // information or extraction failed, kApkMappingFailed mapping failed (also
  // for an empty entry), kApkBadDex not a DEX image.
  int openClassesDex(DexFile** out);

  // As openClassesDex for the given entry (kApkOk, kApkFailure,
  // kApkMappingFailed, kApkBadDex). On kApkOk, and only with wantDigest,
  // *digest becomes Sha1Base64 of the entry's bytes. After kApkFailure from
  // the extraction, kApkMappingFailed or kApkBadDex there is no current DEX.
  // One pass over the bytes: the entry is inflated straight into a private
  // anonymous mapping and each piece is hashed as it is written.
  int openDexEntry(ZipSlotHandle handle, std::string* digest, bool wantDigest);

  // The earlier two-pass form, kept as the reference that tests and
  // benchmarks compare openDexEntry with: a shared anonymous mapping, the
  // staged extraction, then the SHA-1 of the whole image read again. Same
  // statuses, digest and image bytes.
  int openDexEntryTwoPass(ZipSlotHandle handle, std::string* digest, bool wantDigest);

  // ZipArchive::findAllEntries: the number of handles written, in directory order.
  int findEntries(const char* name, long* handles, int max);

  // Extracts entry `name` into a new[] array that the caller delete[]s, on
  // failure too (*data is null when nothing was allocated). kApkOk, or
  // kApkFailure.
  int readEntry(uint8_t** data, int64_t* length, const char* name);

  // The entry's bytes, zero bytes included, as *out; kApkOk, or kApkFailure.
  // An empty entry
  // or a failed read leaves *out as it was.
  int readEntryString(std::string* out, const char* name);

  // readEntryString(out, "AndroidManifest.xml"): the binary manifest bytes.
  int readManifest(std::string* out);

  // The 28 characters of the "SHA1-Digest: " value that follows the first
  // "classes.dex\r\n" of "META-INF/MANIFEST.MF". kApkOk; kApkEntryAbsent
  // without that entry; kApkFailure otherwise, *out untouched.
  int getManifestDexDigest(std::string* out);

  // The dotted class names of the current DEX in class_def order
  // ("Lcom/a/B;" gives "com.a.B"). kApkOk; kApkFailure no current DEX;
  // kApkBadBounds a bound check failed (elements already filled stay filled).
  int getClassNames(std::vector<std::string>* out);

  // The first kApkMaxDexStrings strings of the current DEX in table order,
  // each of kApkMaxDexStringLength bytes or more left empty. kApkOk;
  // kApkFailure; kApkBadBounds.
  int getDexStrings(std::vector<std::string>* out);

  // getClassNames without a string per name: the dotted names are written one
  // after another into *arena, each followed by a zero byte, and *out views
  // them in class_def order. The same statuses; after a failure *out is empty.
  int getClassNameViews(std::vector<std::string_view>* out, std::vector<char>* arena);

  // getDexStrings as views into the current DEX image (each string is
  // followed there by its zero byte; the long ones are empty views). Valid
  // until the DEX is replaced or released. The same statuses; after a failure
  // *out is empty.
  int getDexStringViews(std::vector<std::string_view>* out);

  // Whether an entry named e.name exists with uncompressed size e.size (-1
  // any) and CRC-32 text e.crc ("*" any; otherwise compared without regard
  // to case with the CRC in lower-case hexadecimal without leading zeros).
  bool matchZipEntry(const ZipEntryInfo& e);

  // Every entry (name up to a zero byte, cached size, CRC as "%04X"), sorted
  // by ZipEntryInfo_NameLess.
  void listZipEntries(std::vector<ZipEntryInfo>* out);

  // The signing-certificate text: each certificate's MD5 in upper-case
  // hexadecimal, joined by "," within a block and ";" between blocks. Always
  // kApkOk.
  int getCertMd5(std::string* out);

  // The certificate text of one signature-block entry. kApkOk once
  // extracted; kApkEntryAbsent for handle kNoZipEntry; kApkFailure
  // unreadable (*out untouched).
  int getCertMd5OfEntry(std::string* out, const long* handle, int max);

  // Fields, in order.
  ZipArchive zip;          // the open container
  DexFile* dex;            // the current parsed DEX image, owned, or null
  FileMapping dexMapping;  // holds the bytes `dex` views; all zero when none

 private:
  // Frees `dex` and releases `dexMapping`, leaving both empty.
  void releaseDex();
};

}  // namespace apkscan
