// The feature check behind getOpcode: for the APK a request names, the
// distinct MD5 digests of the opcode sequences of the methods of its
// classes.dex (kind 12), and the entry digests of META-INF/MANIFEST.MF or
// their SimHash (kinds 20 and 40, see manifest_digests.h).
//
// A method's digest is the MD5 of one byte per instruction, the low byte of
// its first code unit (payload pseudo-instructions give 0x00), over at most
// the first 8192 instructions; methods of fewer than 50 instructions give no
// digest, and operands never enter it. Classes that extend java.lang.Object
// directly, that have no superclass, or whose descriptor contains
// "Landroid/support", are not hashed.
//
// Reads past the image are refused before they happen: a class_def item, or
// class data, outside the image skips that class; a type_id or string_id
// item, or descriptor bytes or their terminating zero, outside the image (or
// outside the data section) fail that lookup, and the test that needed it is
// not applied; a code_item whose header or any code unit of any instruction
// lies past the image makes the method unhashable (-8).
//
// Free functions on the caller's thread. The archive is opened through
// ApkArchive::open, so its directory parse takes the process-wide guard lock
// that scans and extractions take. Running out of memory for the lists and
// maps raises std::bad_alloc.
#pragma once

#include <cstdint>
#include <string>

#include "package/dex/class_data.h"
#include "package/dex/dex_file.h"
#include "records/exchange_records.h"
#include "scanner/manifest_digests.h"

namespace apkscan {

class ApkArchive;

// The codes of the request map requestedKinds and of the response map results.
enum FeatureCheckKind : int32_t {
  kFeatureMethodOpcodeDigests = 12,  // request: most digests; response: digests, ascending
  kFeatureManifestDigests = 20,      // request: most listed; response: listed digests, manifest order
  kFeatureManifestSimHash = 40,      // response only: one 16-byte SimHash
};

// Codes of the response's resultCode (manifest code x 100 + DEX code) and of
// HashMethodOpcodes, one list:
//   kFeatureCheckOk       success
//   kMethodNoMemory       no opcode buffer
//   kMethodNotHashable    the method cannot be hashed
//   kFeatureBadPath       apkPath does not end in ".apk"
//   kFeatureNothingFound  no method qualified / no manifest digest
#define APKSCAN_FEATURE_CHECK_STATUS_LIST(V)       \
  V(kFeatureCheckOk, 0, "ok")                      \
  V(kMethodNoMemory, -4, "no memory")              \
  V(kMethodNotHashable, -8, "method not hashable") \
  V(kFeatureBadPath, -11, "bad path")              \
  V(kFeatureNothingFound, -12, "nothing found")

enum FeatureCheckStatus : int32_t {
#define APKSCAN_FEATURE_CHECK_STATUS_ENUM(name, value, text) name = value,
  APKSCAN_FEATURE_CHECK_STATUS_LIST(APKSCAN_FEATURE_CHECK_STATUS_ENUM)
#undef APKSCAN_FEATURE_CHECK_STATUS_ENUM
};

// The text of a FeatureCheckStatus value, or null for any other value.
const char* FeatureCheckStatusName(int32_t status);

constexpr int32_t kFeatureResultValue = 2;  // rspValue0 of every response

// Instructions below this count give no digest; at most kMaxHashedOpcodes
// opcode bytes are hashed.
constexpr uint32_t kMinHashedOpcodes = 50;
constexpr uint32_t kMaxHashedOpcodes = 8192;

// One hashed method: a malloc'ed record, owned by the digest set once inserted.
struct MethodOpcodeHash {
  uint8_t md5[16];         // MD5 of the opcode bytes; all zero when count is 0
  uint32_t count;          // opcode bytes hashed; 0 below kMinHashedOpcodes instructions
  uint32_t registersSize;  // registers_size of the code_item
};

// Fills *response, which the caller presets (rspValue0 2, no results, 0, 0),
// for the request. Always 0: every outcome is reported in resultCode.
int32_t RunFeatureCheck(const oru::ReqFeatureCheck& request, oru::RspFeatureCheck* response);

// Extracts classes.dex and appends to *out the distinct digests of its
// qualifying methods (at most `max`, the first ones in class_def order, direct
// methods before virtual ones), ascending by their bytes. 0, or the status of
// ApkArchive::openClassesDex with *out untouched.
int32_t CollectOpcodeHashes(ApkArchive* archive, int32_t max, DigestList* out);

// The walk of CollectOpcodeHashes over an image already parsed.
void CollectOpcodeHashesOfDex(const DexFile* dex, int32_t max, DigestList* out);

// Hashes the opcodes of one method into *out (zeroed first). 0 (with count 0
// for a short or empty method); kMethodNotHashable for a null argument, a
// method without code, a code_item or instruction reaching past the image, an
// opcode of width 0, or an invoke-family instruction whose method index is not
// below method_ids_size; kMethodNoMemory when no opcode buffer can be had.
int32_t HashMethodOpcodes(const DexFile* dex, const ClassDataMethod* method, MethodOpcodeHash* out);

// The digest set's order: the 16 md5 bytes as unsigned bytes, as memcmp.
int32_t CompareDigest16(const void* a, const void* b);

// Releases a MethodOpcodeHash; null is ignored.
void FreeMethodHash(void* record);

// Offered beside the check and used by nothing: the empty text.
std::string FeatureCheckDescription();

}  // namespace apkscan
