// Prints the feature kind list, one kind a line: its code and its name. The
// Java host's kind constants are checked against this output
// (java/test/.../db/FeatureKindTableTest.java).
#include <cstdio>

#include "records/database_records.h"

int main() {
#define PRINT_FEATURE_KIND(code, Name, FIELDS) std::printf("%d %s\n", code, #Name);
  FEATURE_KIND_LIST(PRINT_FEATURE_KIND)
#undef PRINT_FEATURE_KIND
  return 0;
}
