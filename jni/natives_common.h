// Status codes and guards shared by the native methods.
#pragma once

#include <jni.h>

#include <cstdint>

namespace apkscan {

// The statuses the native methods give of their own. Every other status a
// native method returns is its worker's, passed on as it is (the database
// file's kDb* codes; the scan, the extraction and the feature check always
// give kNativeOk and report their outcome in the result).
constexpr jint kNativeOk = 0;
// A handle of 0 where an engine is needed.
constexpr jint kNoEngine = -1;
// An error (in practice, running out of memory) escaped the worker: no
// exception may cross into the virtual machine.
constexpr jint kNativeFailure = -13;

// The name of one of the statuses above, for messages; "unknown" for any other
// value (a worker's status among them).
inline const char* NativeStatusName(jint status) {
  switch (status) {
    case kNativeOk:
      return "kNativeOk";
    case kNoEngine:
      return "kNoEngine";
    case kNativeFailure:
      return "kNativeFailure";
    default:
      return "unknown";
  }
}

class ScanEngine;

inline ScanEngine* EngineFromHandle(jlong handle) {
  return reinterpret_cast<ScanEngine*>(static_cast<intptr_t>(handle));
}

}  // namespace apkscan
