// Native methods that look after a feature database file without an engine:
// the header query and the update.
#include <jni.h>

#include <string>
#include <vector>

#include "jni/java_conversions.h"
#include "jni/natives_common.h"
#include "records/exchange_records.h"
#include "scanner/malware_db_file.h"

using apkscan::DecodeOutcome;

extern "C" {

JNIEXPORT jint JNICALL Java_orvex_common_module_velscanner_impl_ApkScannerV2_nativeLoadZkfHeaderBytes(
    JNIEnv* env, jclass, jint, jstring databasePath, jobject holder) {
  try {
    std::string path = apkscan::JStringToStdString(env, databasePath);
    // The virtual machine could not hand out the path: its exception is
    // pending, and no further call into it is allowed.
    if (env->ExceptionCheck()) return apkscan::kNativeFailure;
    apkscan::MalwareDbFile db(path);
    oru::VirusClientInfo info;
    jint status = db.readHeader(info);
    // The holder hears of the header whatever the status: {0, 0, 2} when the
    // file could not be read.
    apkscan::HandBack(env, holder, info, oru::kVirusClientInfoKey);
    return status;
  } catch (...) {
    return apkscan::kNativeFailure;
  }
}

JNIEXPORT jint JNICALL
Java_orvex_common_module_velscanner_impl_ApkScannerV2_nativeUpdateMalwareInfoBytes(
    JNIEnv* env, jclass, jint, jstring databasePath, jbyteArray serverInfo, jbyteArray virusList) {
  try {
    oru::VirusServerInfo server;
    DecodeOutcome serverOutcome =
        apkscan::decodeFromBytesChecked(env, serverInfo, oru::kVirusServerInfoKey, &server);
    // An array the virtual machine could not hand out leaves its exception
    // pending; nothing more may be asked of the machine, and nothing is applied.
    if (env->ExceptionCheck()) return apkscan::kNativeFailure;
    std::vector<oru::VirusInfo> entries;
    DecodeOutcome listOutcome =
        apkscan::decodeFromBytesChecked(env, virusList, oru::kVirusInfoListKey, &entries);
    if (env->ExceptionCheck()) return apkscan::kNativeFailure;
    // Bytes that were sent but do not decode are a broken update, not an
    // empty one: applying it would reset dataVersion or advance it without
    // its entries. The file is left as it is.
    if (serverOutcome == DecodeOutcome::kMalformed || listOutcome == DecodeOutcome::kMalformed) {
      return apkscan::kDbBadFile;
    }
    std::string path = apkscan::JStringToStdString(env, databasePath);
    if (env->ExceptionCheck()) return apkscan::kNativeFailure;
    apkscan::MalwareDbFile db(path);
    jint status = db.load();
    if (status != apkscan::kDbOk) return status;
    db.applyUpdate(server, entries);
    return db.saveInPlace();
  } catch (...) {
    return apkscan::kNativeFailure;
  }
}

}  // extern "C"
