#include "records/database_records.h"

namespace oru {

void FeatureItem::readFrom(ZelInputStream& is) {
  // The blob is not reset: it is required and so always replaced.
  kind = 0;
  is.read(kind, 0, true);
  is.read(blob, 1, true);
}

void FeatureItem::writeTo(ZelOutputStream& os) const {
  os.write(kind, 0);
  os.write(blob, 1);
}

void MalwareRecord::readFrom(ZelInputStream& is) {
  // The four lists (tags 7, 15, 16, 17) are not reset; tag 7 is required and
  // so always replaced, the others keep their content when absent.
  id = 0;
  value1 = 0;
  recordType = 0;
  value3 = 0;
  value4 = 0;
  text5.clear();
  text6.clear();
  text8.clear();
  priority = 0;
  text10.clear();
  value11 = 0;
  value12 = 0;
  value13 = 0;
  value14 = 0;
  value18 = 0;

  is.read(id, 0, true);
  is.read(value1, 1, true);
  is.read(recordType, 2, true);
  is.read(value3, 3, true);
  is.read(value4, 4, true);
  is.read(text5, 5, true);
  is.read(text6, 6, true);
  is.read(features, 7, true);
  is.read(text8, 8, false);
  is.read(priority, 9, false);
  is.read(text10, 10, false);
  is.read(value11, 11, false);
  is.read(value12, 12, false);
  is.read(value13, 13, false);
  is.read(value14, 14, false);
  is.read(texts15, 15, false);
  is.read(texts16, 16, false);
  is.read(values17, 17, false);
  is.read(value18, 18, false);
}

void MalwareRecord::writeTo(ZelOutputStream& os) const {
  os.write(id, 0);
  os.write(value1, 1);
  os.write(recordType, 2);
  os.write(value3, 3);
  os.write(value4, 4);
  os.write(text5, 5);
  os.write(text6, 6);
  os.write(features, 7);
  os.write(text8, 8);
  os.write(priority, 9);
  os.write(text10, 10);
  os.write(value11, 11);
  os.write(value12, 12);
  os.write(value13, 13);
  os.write(value14, 14);
  os.write(texts15, 15);
  os.write(texts16, 16);
  os.write(values17, 17);
  os.write(value18, 18);
}

void MalwareData::readFrom(ZelInputStream& is) { is.read(records, 0, true); }
void MalwareData::writeTo(ZelOutputStream& os) const { os.write(records, 0); }

void PackageName::readFrom(ZelInputStream& is) { is.read(names, 0, true); }
void PackageName::writeTo(ZelOutputStream& os) const { os.write(names, 0); }

void CertMd5::readFrom(ZelInputStream& is) { is.read(md5s, 0, true); }
void CertMd5::writeTo(ZelOutputStream& os) const { os.write(md5s, 0); }

void ApkSize::readFrom(ZelInputStream& is) { is.read(sizes, 0, true); }
void ApkSize::writeTo(ZelOutputStream& os) const { os.write(sizes, 0); }

void ClassPrefix::readFrom(ZelInputStream& is) { is.read(prefixes, 0, true); }
void ClassPrefix::writeTo(ZelOutputStream& os) const { os.write(prefixes, 0); }

void ClassSuffix::readFrom(ZelInputStream& is) { is.read(suffixes, 0, true); }
void ClassSuffix::writeTo(ZelOutputStream& os) const { os.write(suffixes, 0); }

void ZipEntry::readFrom(ZelInputStream& is) {
  name.clear();
  size = 0;
  crc.clear();
  is.read(name, 0, true);
  is.read(size, 1, false);
  is.read(crc, 2, false);
}

void ZipEntry::writeTo(ZelOutputStream& os) const {
  os.write(name, 0);
  os.write(size, 1);
  os.write(crc, 2);
}

void ConstantString::readFrom(ZelInputStream& is) { is.read(strings, 0, true); }
void ConstantString::writeTo(ZelOutputStream& os) const { os.write(strings, 0); }

void ApkVersion::readFrom(ZelInputStream& is) {
  is.read(lows, 0, true);
  is.read(highs, 1, true);
}

void ApkVersion::writeTo(ZelOutputStream& os) const {
  os.write(lows, 0);
  os.write(highs, 1);
}

void MinClassSuffix::readFrom(ZelInputStream& is) {
  minCount = 0;
  is.read(minCount, 0, true);
  is.read(suffixes, 1, true);
}

void MinClassSuffix::writeTo(ZelOutputStream& os) const {
  os.write(minCount, 0);
  os.write(suffixes, 1);
}

bool operator==(const FeatureItem& a, const FeatureItem& b) { return a.kind == b.kind && a.blob == b.blob; }

bool operator==(const MalwareRecord& a, const MalwareRecord& b) {
  return a.id == b.id && a.value1 == b.value1 && a.recordType == b.recordType && a.value3 == b.value3 &&
         a.value4 == b.value4 && a.text5 == b.text5 && a.text6 == b.text6 && a.features == b.features &&
         a.text8 == b.text8 && a.priority == b.priority && a.text10 == b.text10 && a.value11 == b.value11 &&
         a.value12 == b.value12 && a.value13 == b.value13 && a.value14 == b.value14 && a.texts15 == b.texts15 &&
         a.texts16 == b.texts16 && a.values17 == b.values17 && a.value18 == b.value18;
}

}  // namespace oru
