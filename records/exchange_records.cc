#include "records/exchange_records.h"

namespace oru {

void ApkKey::readFrom(ZelInputStream& is) {
  *this = ApkKey();
  is.read(packageName, 0, true);
  is.read(keyText1, 1, true);
  is.read(certMd5, 2, true);
  is.read(keyText3, 3, true);
  is.read(versionCode, 4, true);
  is.read(apkSize, 5, true);
  is.read(apkPath, 6, false);
  is.read(keyValue7, 7, false);
}

void ApkKey::writeTo(ZelOutputStream& os) const {
  os.write(packageName, 0);
  os.write(keyText1, 1);
  os.write(certMd5, 2);
  os.write(keyText3, 3);
  os.write(versionCode, 4);
  os.write(apkSize, 5);
  os.write(apkPath, 6);
  os.write(keyValue7, 7);
}

void MatchedRecordInfo::writeTo(ZelOutputStream& os) const {
  os.write(recordId, 0);
  os.write(recordType, 1);
  os.write(value13, 2);
  os.write(value14, 3);
  os.write(texts15, 4);
  os.write(texts16, 5);
  os.write(text5, 6);
}

void VelScanResult::writeTo(ZelOutputStream& os) const {
  os.write(apkKey, 0);
  os.write(recordType, 1);
  os.write(text8, 2);
  os.write(text6, 3);
  os.write(value4, 4);
  os.write(recordId, 5);
  os.write(text5, 6);
  os.write(text10, 7);
  os.write(resultValue8, 8);
  os.write(value11, 9);
  os.write(value12, 10);
  os.write(dexDigests, 11);
  os.write(matchedRecords, 12);
  os.write(values17, 13);
  os.write(value18, 14);
}

void VirusClientInfo::writeTo(ZelOutputStream& os) const {
  os.write(dataVersion, 0);
  os.write(formatVersion, 1);
  os.write(clientValue2, 2);
}

void VirusServerInfo::readFrom(ZelInputStream& is) {
  serverText0.clear();
  serverFlag1 = true;
  serverValue2 = 0;
  dataVersion = 0;
  serverText4.clear();
  serverText5.clear();
  serverText6.clear();
  serverValue7 = 2;
  is.read(serverText0, 0, true);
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
  // Lists are not reset: each is replaced when its tag is present.
  id = 0;
  text5.clear();
  value3 = 0;
  infoByte3 = 0;
  text6.clear();
  recordType = 0;
  value4 = 0;
  text8.clear();
  operation = 0;
  value1 = 0;
  priority = 0;
  infoValue12 = 0;
  text10.clear();
  infoValue14 = 0;
  value11 = 0;
  value12 = 0;
  value13 = 0;
  value14 = 0;
  value18 = 0;

  is.read(id, 0, true);
  is.read(text5, 1, true);
  is.read(value3, 2, true);
  is.read(infoByte3, 3, true);
  is.read(text6, 4, true);
  is.read(features, 5, true);
  is.read(recordType, 6, false);
  is.read(value4, 7, false);
  is.read(text8, 8, false);
  is.read(operation, 9, false);
  is.read(value1, 10, false);
  is.read(priority, 11, false);
  is.read(infoValue12, 12, false);
  is.read(text10, 13, false);
  is.read(infoValue14, 14, false);
  is.read(value11, 15, false);
  is.read(auxEntries, 16, false);
  is.read(value12, 17, false);
  is.read(value13, 18, false);
  is.read(value14, 19, false);
  is.read(texts15, 20, false);
  is.read(texts16, 21, false);
  is.read(values17, 22, false);
  is.read(value18, 23, false);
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
  if (!results.empty()) os.write(results, 1);
  if (manifestDigestCount != 0) os.write(manifestDigestCount, 2);
  if (resultCode != 0) os.write(resultCode, 3);
}

}  // namespace oru
