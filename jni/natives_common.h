// Status codes and guards shared by the native methods.
#pragma once

#include <jni.h>

#include <cstdint>

namespace apkscan {

// Returned by a native method when an error (in practice, running out of
// memory) escapes its worker: no exception may cross into the virtual machine.
constexpr jint kNativeFailure = -13;

// Returned for a handle of 0 where an engine is needed.
constexpr jint kNoEngine = -1;

class ScanEngine;

inline ScanEngine* EngineFromHandle(jlong handle) {
  return reinterpret_cast<ScanEngine*>(static_cast<intptr_t>(handle));
}

}  // namespace apkscan
