/*
 * Gives the database records their readers, writers and comparisons by expanding one field list
 * per record with different macros, so that fields and tags agree between reading and writing. The
 * feature structs get theirs in one expansion of the kind list.
 */
#include "records/database_records.h"

namespace oru {

// Each reader resets all its numbers and strings before it reads any field
// (record_fields.h has the rule).
void FeatureItem::readFrom(ZelInputStream& is) {
  FEATURE_ITEM_FIELDS(ORU_RESET_FIELD)
  FEATURE_ITEM_FIELDS(ORU_READ_FIELD)
}

void FeatureItem::writeTo(ZelOutputStream& os) const { FEATURE_ITEM_FIELDS(ORU_WRITE_FIELD) }

void MalwareRecord::readFrom(ZelInputStream& is) {
  MALWARE_RECORD_FIELDS(ORU_RESET_FIELD)
  MALWARE_RECORD_FIELDS(ORU_READ_FIELD)
}

void MalwareRecord::writeTo(ZelOutputStream& os) const { MALWARE_RECORD_FIELDS(ORU_WRITE_FIELD) }

// No reset pass: the only field is a list, and lists keep their content until their tag is read.
void MalwareData::readFrom(ZelInputStream& is) { MALWARE_DATA_FIELDS(ORU_READ_FIELD) }
void MalwareData::writeTo(ZelOutputStream& os) const { MALWARE_DATA_FIELDS(ORU_WRITE_FIELD) }

#define ORU_FEATURE_STRUCT_IO(code, Name, FIELDS)                         \
  void Name::readFrom(ZelInputStream& is) { FIELDS(ORU_RESET_FIELD) FIELDS(ORU_READ_FIELD) } \
  void Name::writeTo(ZelOutputStream& os) const { FIELDS(ORU_WRITE_FIELD) }
FEATURE_KIND_LIST(ORU_FEATURE_STRUCT_IO)
#undef ORU_FEATURE_STRUCT_IO

bool operator==(const FeatureItem& a, const FeatureItem& b) { return true FEATURE_ITEM_FIELDS(ORU_EQUAL_FIELD); }

// The leading true is the left operand for the first expanded field term.
bool operator==(const MalwareRecord& a, const MalwareRecord& b) { return true MALWARE_RECORD_FIELDS(ORU_EQUAL_FIELD); }

}  // namespace oru
