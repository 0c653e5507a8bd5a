// Conversions between Java values and the library's byte strings and records,
// and the hand-back of a result through the host's holder object.
//
// No exception leaves these functions: a request that does not decode becomes
// the record's defaults, and a result that does not encode becomes null.
#pragma once

#include <jni.h>

#include <exception>
#include <string>
#include <vector>

#include "codec/uni_attribute.h"

namespace apkscan {

// The modified UTF-8 bytes of a Java string, unconverted. A null string, or a
// string whose characters the virtual machine cannot hand out, gives "".
std::string JStringToStdString(JNIEnv* env, jstring string);

// Copies the bytes of a Java byte array (released before this returns). A
// null array gives no bytes. Returns false only when the virtual machine could
// not hand out the elements.
bool CopyByteArray(JNIEnv* env, jbyteArray array, std::vector<char>* out);

// How a request array turned out: no bytes at all, a decoded record, or
// bytes that do not hold the record under its key.
enum class DecodeOutcome { kEmpty, kDecoded, kMalformed };

// Reads one record of type T stored under key in the attribute map held by
// the array into *out: either the whole decoded record or the whole default
// record, never a mixture.
template <typename T>
DecodeOutcome decodeFromBytesChecked(JNIEnv* env, jbyteArray array, const std::string& key,
                                     T* out) {
  std::vector<char> bytes;
  *out = T{};
  if (!CopyByteArray(env, array, &bytes)) return DecodeOutcome::kMalformed;
  try {
    oru::UniAttribute map;
    map.decode(bytes);
    T value{};
    map.get(key, value);
    *out = std::move(value);
    return DecodeOutcome::kDecoded;
  } catch (...) {
    // Malformed requests are answered with the defaults, without a trace.
  }
  return bytes.empty() ? DecodeOutcome::kEmpty : DecodeOutcome::kMalformed;
}

template <typename T>
T decodeFromBytes(JNIEnv* env, jbyteArray array, const std::string& key) {
  T result{};
  decodeFromBytesChecked(env, array, key, &result);
  return result;
}

// Makes a new Java byte array from the bytes, or null when there are none or
// the virtual machine cannot allocate it.
jbyteArray NewJavaByteArray(JNIEnv* env, const std::vector<char>& bytes);

// Encodes value under key as an attribute map in a new Java byte array; null
// when encoding fails. The caller owns the local reference.
template <typename T>
jbyteArray encodeToBytes(JNIEnv* env, const T& value, const std::string& key) {
  std::vector<char> bytes;
  try {
    oru::UniAttribute map;
    map.put(key, value);
    bytes = map.encode();
  } catch (...) {
    return nullptr;
  }
  return NewJavaByteArray(env, bytes);
}

// Calls holder.set(object) when the holder has a method "set" taking one
// Object. A missing method leaves the virtual machine's lookup error pending.
void SetHolderResult(JNIEnv* env, jobject holder, jobject object);

// The hand-back of a native method's result: encode under key, give it to the
// holder (null when encoding failed), drop the local reference.
template <typename T>
void HandBack(JNIEnv* env, jobject holder, const T& value, const std::string& key) {
  jbyteArray array = encodeToBytes(env, value, key);
  // A Java allocation failure leaves an exception pending, and with one
  // pending no further call into the virtual machine is allowed.
  if (!env->ExceptionCheck()) SetHolderResult(env, holder, array);
  if (array != nullptr) env->DeleteLocalRef(array);
}

}  // namespace apkscan
