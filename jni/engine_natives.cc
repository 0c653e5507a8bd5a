// Native methods for scan engines, scans and the extraction of APK facts.
#include <jni.h>

#include <new>
#include <string>

#include "jni/java_conversions.h"
#include "jni/natives_common.h"
#include "records/exchange_records.h"
#include "scanner/apk_info.h"
#include "scanner/scan_engine.h"

extern "C" {

JNIEXPORT jlong JNICALL Java_orvex_common_module_velscanner_impl_ApkScannerV2_newObject(
    JNIEnv* env, jclass, jint, jstring databasePath) {
  try {
    std::string path = apkscan::JStringToStdString(env, databasePath);
    // The path could not be handed out: the virtual machine's exception is
    // pending and the caller never sees a handle, so none is made.
    if (env->ExceptionCheck()) return 0;
    auto* engine = new apkscan::ScanEngine(path);
    return static_cast<jlong>(reinterpret_cast<intptr_t>(engine));
  } catch (...) {
    return 0;  // no engine
  }
}

JNIEXPORT jint JNICALL Java_orvex_common_module_velscanner_impl_ApkScannerV2_initScanner(
    JNIEnv*, jclass, jlong handle) {
  apkscan::ScanEngine* engine = apkscan::EngineFromHandle(handle);
  if (engine == nullptr) return apkscan::kNoEngine;
  try {
    return engine->init();
  } catch (...) {
    return apkscan::kNativeFailure;
  }
}

JNIEXPORT void JNICALL Java_orvex_common_module_velscanner_impl_ApkScannerV2_deleteObject(
    JNIEnv*, jclass, jlong handle) {
  delete apkscan::EngineFromHandle(handle);
}

JNIEXPORT jint JNICALL Java_orvex_common_module_velscanner_impl_ApkScannerV2_scanApkBytes(
    JNIEnv* env, jclass, jlong handle, jbyteArray request, jobject holder) {
  apkscan::ScanEngine* engine = apkscan::EngineFromHandle(handle);
  if (engine == nullptr) return apkscan::kNoEngine;
  try {
    oru::ApkKey key = apkscan::decodeFromBytes<oru::ApkKey>(env, request, oru::kApkKeyKey);
    // A request the virtual machine could not hand out leaves its exception
    // pending: no scan, no hand-back.
    if (env->ExceptionCheck()) return apkscan::kNativeFailure;
    oru::VelScanResult result;
    jint status = engine->scanApk(key, &result);
    apkscan::HandBack(env, holder, result, oru::kVelScanResultKey);
    return status;
  } catch (...) {
    return apkscan::kNativeFailure;
  }
}

JNIEXPORT jint JNICALL Java_orvex_common_module_velscanner_impl_ApkScannerV2_extractApkInfo(
    JNIEnv* env, jclass, jbyteArray request, jobject holder) {
  try {
    oru::ApkKey key = apkscan::decodeFromBytes<oru::ApkKey>(env, request, oru::kApkKeyKey);
    if (env->ExceptionCheck()) return apkscan::kNativeFailure;
    oru::VelScanResult result;
    jint status = apkscan::ExtractApkInfo(key, &result);
    apkscan::HandBack(env, holder, result, oru::kVelScanResultKey);
    return status;
  } catch (...) {
    return apkscan::kNativeFailure;
  }
}

}  // extern "C"
