/*
 * Copies bytes between Java objects and native containers, so native results stay valid once the
 * Java buffers are released. Requests come in through CopyByteArray, which the decode template
 * calls; HandBack sends results out through NewJavaByteArray, then SetHolderResult.
 */
#include "jni/java_conversions.h"

#include <cstring>

namespace apkscan {

std::string JStringToStdString(JNIEnv* env, jstring string) {
  if (string == nullptr) return std::string();
  const char* chars = env->GetStringUTFChars(string, nullptr);
  if (chars == nullptr) return std::string();
  // Counts modified UTF-8 bytes, not characters: "é" gives 2, and an embedded U+0000 also takes
  // two.
  jsize length = env->GetStringUTFLength(string);
  std::string result;
  if (length > 0) result.assign(chars, static_cast<size_t>(length));
  env->ReleaseStringUTFChars(string, chars);
  return result;
}

bool CopyByteArray(JNIEnv* env, jbyteArray array, std::vector<char>* out) {
  out->clear();
  if (array == nullptr) return true;
  jsize length = env->GetArrayLength(array);
  jbyte* elements = env->GetByteArrayElements(array, nullptr);
  if (elements == nullptr) return false;
  if (length > 0) {
    try {
      out->assign(reinterpret_cast<const char*>(elements),
                  reinterpret_cast<const char*>(elements) + length);
    } catch (...) {
      // JNI_ABORT frees the elements without copying back; after the rethrow nothing else could
      // release them.
      env->ReleaseByteArrayElements(array, elements, JNI_ABORT);
      throw;
    }
  }
  // Mode 0 as the host expects; nothing was written to the elements.
  env->ReleaseByteArrayElements(array, elements, 0);
  return true;
}

jbyteArray NewJavaByteArray(JNIEnv* env, const std::vector<char>& bytes) {
  // Java array lengths are 32-bit; a longer encoding cannot be handed over.
  if (bytes.empty() || bytes.size() > 0x7fffffffu) return nullptr;
  jsize length = static_cast<jsize>(bytes.size());
  jbyteArray array = env->NewByteArray(length);
  // The allocation error stays pending here, which is why HandBack tests ExceptionCheck before
  // calling the holder.
  if (array == nullptr) return nullptr;
  env->SetByteArrayRegion(array, 0, length, reinterpret_cast<const jbyte*>(bytes.data()));
  return array;
}

void SetHolderResult(JNIEnv* env, jobject holder, jobject object) {
  if (holder == nullptr) return;
  jclass cls = env->GetObjectClass(holder);
  if (cls == nullptr) return;
  jmethodID method = env->GetMethodID(cls, "set", "(Ljava/lang/Object;)V");
  if (method != nullptr) env->CallVoidMethod(holder, method, object);
  // DeleteLocalRef is permitted with an exception pending, so this also works after a failed
  // lookup or a throwing "set".
  env->DeleteLocalRef(cls);
}

}  // namespace apkscan
