// The native method of the feature check. Unlike the others it guards its
// whole body: an error escaping any step (in practice, running out of memory
// inside the check) becomes kNativeFailure, and the holder is not called.
#include <jni.h>

#include "jni/java_conversions.h"
#include "jni/natives_common.h"
#include "records/exchange_records.h"
#include "scanner/feature_check.h"

extern "C" {

JNIEXPORT jint JNICALL Java_orvex_common_module_velscanner_impl_ApkScannerV2_getOpcode(JNIEnv* env, jclass,
                                                                                       jbyteArray request,
                                                                                       jobject holder) {
  try {
    // A request that does not decode is the default one, whose empty path the
    // check answers with its bad-path code.
    oru::ReqFeatureCheck req =
        apkscan::decodeFromBytes<oru::ReqFeatureCheck>(env, request, oru::kReqFeatureCheckKey);
    // The virtual machine could not hand out the array: its exception is
    // pending, and no further call into it is allowed.
    if (env->ExceptionCheck()) return apkscan::kNativeFailure;
    oru::RspFeatureCheck response;
    jint status = apkscan::RunFeatureCheck(req, &response);
    if (status == apkscan::kNativeOk) apkscan::HandBack(env, holder, response, oru::kRspFeatureCheckKey);
    return status;
  } catch (...) {
    return apkscan::kNativeFailure;
  }
}

}  // extern "C"
