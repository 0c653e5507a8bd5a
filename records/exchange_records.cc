/*
 * Moves the records exchanged with the host between structs and tagged stream fields. Requests and
 * updates have only readers, results only writers, and ApkKey has both because it is read as a
 * request and written back inside the scan result. Readers set defaults first, then read in tag
 * order.
 */
#include "records/exchange_records.h"

namespace oru {

void ApkKey::readFrom(ZelInputStream& is) {
  APK_KEY_FIELDS(ORU_RESET_FIELD)
  APK_KEY_FIELDS(ORU_READ_FIELD)
}

void ApkKey::writeTo(ZelOutputStream& os) const { APK_KEY_FIELDS(ORU_WRITE_FIELD) }

void MatchedRecordInfo::writeTo(ZelOutputStream& os) const { MATCHED_RECORD_INFO_FIELDS(ORU_WRITE_SAME_FIELD, ORU_WRITE_COPIED_FIELD) }

void VelScanResult::writeTo(ZelOutputStream& os) const {
  VEL_SCAN_RESULT_FIELDS(ORU_WRITE_SAME_FIELD, ORU_WRITE_COPIED_FIELD, ORU_WRITE_OWN_FIELD)
}

void VirusClientInfo::writeTo(ZelOutputStream& os) const {
  os.write(dataVersion, 0);
  os.write(formatVersion, 1);
  os.write(clientValue2, 2);
}

void VirusServerInfo::readFrom(ZelInputStream& is) {
  // These values repeat the member initializers, so that a reused object starts like a new one;
  // change both together.
  serverText0.clear();
  serverFlag1 = true;
  serverValue2 = 0;
  dataVersion = 0;
  serverText4.clear();
  serverText5.clear();
  serverText6.clear();
  serverValue7 = 2;
  is.read(serverText0, 0, true);
  // The stream carries this flag as a char, so it is read into one and any nonzero value becomes
  // true.
  char flag = serverFlag1 ? 1 : 0;
  is.read(flag, 1, true);
  serverFlag1 = flag != 0;
  is.read(serverValue2, 2, true);
  is.read(dataVersion, 3, true);
  is.read(serverText4, 4, true);
  is.read(serverText5, 5, true);
  is.read(serverText6, 6, true);
  is.read(serverValue7, 7, false);
}

void VirusFeature::readFrom(ZelInputStream& is) {
  kind = 0;
  text.clear();
  // The int16_t type suffices: the highest code, 0x4000 + 1009 = 17393, is below 32767.
  is.read(kind, 0, true);
  is.read(text, 1, true);
}

void VirusAuxEntry::readFrom(ZelInputStream& is) {
  longValue = 0;
  floatValue = 0.0f;
  text.clear();
  intValue = 0;
  is.read(longValue, 0, true);
  is.read(floatValue, 1, true);
  is.read(text, 2, true);
  is.read(intValue, 3, false);
}

void VirusInfo::readFrom(ZelInputStream& is) {
// Carried fields are listed without a type, so they need macros of their own. The reset expansion
// must stay first, or it would erase values just read.
#define ORU_RESET_CARRIED_FIELD(name, tag, required) ResetScalar(name);
#define ORU_READ_CARRIED_FIELD(name, tag, required) is.read(name, tag, required);
  VIRUS_INFO_FIELDS(ORU_RESET_CARRIED_FIELD, ORU_RESET_FIELD)
  VIRUS_INFO_FIELDS(ORU_READ_CARRIED_FIELD, ORU_READ_FIELD)
#undef ORU_RESET_CARRIED_FIELD
#undef ORU_READ_CARRIED_FIELD
}

void ReqFeatureCheck::readFrom(ZelInputStream& is) {
  // requestedKinds is not reset: it is replaced when tag 1 is present.
  apkPath.clear();
  simHashMinDigests = 0;
  maxManifestDigests = 0;
  is.read(apkPath, 0, false);
  is.read(requestedKinds, 1, false);
  is.read(simHashMinDigests, 2, false);
  is.read(maxManifestDigests, 3, false);
}

void RspFeatureCheck::writeTo(ZelOutputStream& os) const {
  os.write(rspValue0, 0);
  // Skipped fields keep their tags reserved: no results, 5 digests and code 0 write only tags 0
  // and 2.
  if (!results.empty()) os.write(results, 1);
  if (manifestDigestCount != 0) os.write(manifestDigestCount, 2);
  if (resultCode != 0) os.write(resultCode, 3);
}

}  // namespace oru
