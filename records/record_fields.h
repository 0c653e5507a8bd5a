// The expansions shared by the records' field lists. A field list is an
// X-macro whose rows are F(type, name, tag, required), in tag order; each
// record is declared, reset, read, written and compared by expanding its one
// list, so that no field can be read at one tag and written at another.
//
// The reset rule of every record reader: numbers and strings go back to 0 and
// empty, lists keep their content until their tag is present (a required
// list is therefore always replaced).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oru {

inline void ResetScalar(char& value) { value = 0; }
inline void ResetScalar(int16_t& value) { value = 0; }
inline void ResetScalar(int32_t& value) { value = 0; }
inline void ResetScalar(int64_t& value) { value = 0; }
inline void ResetScalar(float& value) { value = 0.0f; }
inline void ResetScalar(std::string& value) { value.clear(); }
template <typename T>
void ResetScalar(std::vector<T>&) {}

}  // namespace oru

// clang-format off
#define ORU_DECLARE_FIELD(type, name, tag, required) type name{};
#define ORU_RESET_FIELD(type, name, tag, required) ResetScalar(name);
#define ORU_READ_FIELD(type, name, tag, required) is.read(name, tag, required);
#define ORU_WRITE_FIELD(type, name, tag, required) os.write(name, tag);
#define ORU_EQUAL_FIELD(type, name, tag, required) && a.name == b.name
// clang-format on
