// The native methods against a recording stand-in for the virtual machine:
// the exact order of the JNI calls each method makes, that every element
// buffer is released and every local reference dropped, and what happens when
// the machine cannot hand out a string or an array, or cannot make one (its
// exception is then pending and no further call but the exception query and
// DeleteLocalRef may follow).
#include <jni.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/uni_attribute.h"
#include "jni/java_conversions.h"
#include "jni/natives_common.h"
#include "records/exchange_records.h"
#include "scanner/feature_check.h"
#include "scanner/malware_db_file.h"
#include "tests/common/test_util.h"
#include "tests/scanner/db_test_support.h"

namespace {

// Allocation failure injection: when armed with n, the allocation after the
// next n ones throws std::bad_alloc. -1 leaves every allocation alone.
thread_local long g_allocationsBeforeFailure = -1;

// Suspends the injection while the stand-in machine does its own bookkeeping:
// only the library's allocations are made to fail.
struct NoInjection {
  NoInjection() : saved(g_allocationsBeforeFailure) { g_allocationsBeforeFailure = -1; }
  ~NoInjection() { g_allocationsBeforeFailure = saved; }
  long saved;
};

}  // namespace

void* operator new(std::size_t n) {
  if (g_allocationsBeforeFailure == 0) {
    g_allocationsBeforeFailure = -1;
    throw std::bad_alloc();
  }
  if (g_allocationsBeforeFailure > 0) --g_allocationsBeforeFailure;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// Kept out of line so that the compiler does not see free() meet a pointer
// from operator new at the call sites.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// The nothrow forms (std::stable_sort's buffer) pair with the forms above.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(n);
  } catch (...) {
    return nullptr;
  }
}
__attribute__((noinline)) void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

extern "C" {
jlong Java_orvex_common_module_velscanner_impl_ApkScannerV2_newObject(JNIEnv*, jclass, jint, jstring);
jint Java_orvex_common_module_velscanner_impl_ApkScannerV2_initScanner(JNIEnv*, jclass, jlong);
void Java_orvex_common_module_velscanner_impl_ApkScannerV2_deleteObject(JNIEnv*, jclass, jlong);
jint Java_orvex_common_module_velscanner_impl_ApkScannerV2_scanApkBytes(JNIEnv*, jclass, jlong, jbyteArray,
                                                                         jobject);
jint Java_orvex_common_module_velscanner_impl_ApkScannerV2_extractApkInfo(JNIEnv*, jclass, jbyteArray, jobject);
jint Java_orvex_common_module_velscanner_impl_ApkScannerV2_nativeLoadZkfHeaderBytes(JNIEnv*, jclass, jint, jstring,
                                                                                     jobject);
jint Java_orvex_common_module_velscanner_impl_ApkScannerV2_nativeUpdateMalwareInfoBytes(JNIEnv*, jclass, jint,
                                                                                         jstring, jbyteArray,
                                                                                         jbyteArray);
jint Java_orvex_common_module_velscanner_impl_ApkScannerV2_getOpcode(JNIEnv*, jclass, jbyteArray, jobject);
}

namespace {

using Calls = std::vector<std::string>;

struct FakeString : _jstring {
  std::string utf;  // modified UTF-8, as the machine would hand it out
};
struct FakeArray : _jbyteArray {
  std::vector<jbyte> bytes;
};
struct FakeObject : _jobject {};
struct FakeClass : _jclass {};

// The stand-in machine. Only the functions the library may use are filled in;
// any other slot is null, so a call to it ends the test program.
class FakeVm {
 public:
  FakeVm() {
    std::memset(&table_, 0, sizeof table_);
    table_.GetStringUTFChars = &GetStringUTFChars;
    table_.GetStringUTFLength = &GetStringUTFLength;
    table_.ReleaseStringUTFChars = &ReleaseStringUTFChars;
    table_.GetArrayLength = &GetArrayLength;
    table_.GetByteArrayElements = &GetByteArrayElements;
    table_.ReleaseByteArrayElements = &ReleaseByteArrayElements;
    table_.NewByteArray = &NewByteArray;
    table_.SetByteArrayRegion = &SetByteArrayRegion;
    table_.GetObjectClass = &GetObjectClass;
    table_.GetMethodID = &GetMethodID;
    // The C++ CallVoidMethod of JNIEnv forwards to the va_list form.
    table_.CallVoidMethodV = &CallVoidMethodV;
    table_.DeleteLocalRef = &DeleteLocalRef;
    table_.ExceptionCheck = &ExceptionCheck;
    env_.functions = &table_;
    current_ = this;
  }
  ~FakeVm() {
    for (FakeArray* a : made_) delete a;
    current_ = nullptr;
  }

  JNIEnv* env() { return &env_; }

  // The calls made, without the exception queries (which the Parts' orders
  // do not list).
  Calls calls() const {
    Calls out;
    for (const std::string& c : calls_) {
      if (c != "ExceptionCheck") out.push_back(c);
    }
    return out;
  }
  const Calls& allCalls() const { return calls_; }
  void clearCalls() { calls_.clear(); }
  // The exception was thrown into Java when the native method returned.
  void clearPending() { pending_ = false; }

  // What the holder's set received, one entry per call (empty for null).
  const std::vector<std::vector<jbyte>>& handedBack() const { return handed_; }

  // Buffers handed out and not yet released; local references made and not
  // yet deleted.
  int outstandingElements() const { return elements_; }
  int outstandingChars() const { return chars_; }
  int liveLocalRefs() const { return localRefs_; }

  bool failChars = false;     // GetStringUTFChars gives null
  bool failElements = false;  // GetByteArrayElements gives null
  bool failNewArray = false;  // NewByteArray gives null
  bool noSetMethod = false;   // GetMethodID finds nothing
  // Whether some call other than ExceptionCheck and DeleteLocalRef came while
  // an exception was pending.
  bool callWhilePending = false;
  std::vector<jint> releaseModes;

 private:
  static FakeVm& vm() { return *current_; }
  void record(const std::string& name) {
    if (pending_ && name != "ExceptionCheck" && name.rfind("DeleteLocalRef", 0) != 0) callWhilePending = true;
    calls_.push_back(name);
  }

  static const char* JNICALL GetStringUTFChars(JNIEnv*, jstring s, jboolean* isCopy) {
    NoInjection guard;
    vm().record("GetStringUTFChars");
    if (isCopy != nullptr) *isCopy = JNI_FALSE;
    if (vm().failChars) {
      vm().pending_ = true;
      return nullptr;
    }
    ++vm().chars_;
    return static_cast<FakeString*>(s)->utf.c_str();
  }
  static jsize JNICALL GetStringUTFLength(JNIEnv*, jstring s) {
    NoInjection guard;
    vm().record("GetStringUTFLength");
    return static_cast<jsize>(static_cast<FakeString*>(s)->utf.size());
  }
  static void JNICALL ReleaseStringUTFChars(JNIEnv*, jstring, const char*) {
    NoInjection guard;
    vm().record("ReleaseStringUTFChars");
    --vm().chars_;
  }
  static jsize JNICALL GetArrayLength(JNIEnv*, jarray a) {
    NoInjection guard;
    vm().record("GetArrayLength");
    return static_cast<jsize>(static_cast<FakeArray*>(static_cast<_jbyteArray*>(a))->bytes.size());
  }
  static jbyte* JNICALL GetByteArrayElements(JNIEnv*, jbyteArray a, jboolean* isCopy) {
    NoInjection guard;
    vm().record("GetByteArrayElements");
    if (isCopy != nullptr) *isCopy = JNI_FALSE;
    if (vm().failElements) {
      vm().pending_ = true;
      return nullptr;
    }
    ++vm().elements_;
    static jbyte none;
    FakeArray* f = static_cast<FakeArray*>(a);
    return f->bytes.empty() ? &none : f->bytes.data();
  }
  static void JNICALL ReleaseByteArrayElements(JNIEnv*, jbyteArray, jbyte*, jint mode) {
    NoInjection guard;
    vm().record("ReleaseByteArrayElements");
    vm().releaseModes.push_back(mode);
    --vm().elements_;
  }
  static jbyteArray JNICALL NewByteArray(JNIEnv*, jsize length) {
    NoInjection guard;
    vm().record("NewByteArray");
    if (vm().failNewArray) {
      vm().pending_ = true;
      return nullptr;
    }
    auto* a = new FakeArray;
    a->bytes.resize(static_cast<size_t>(length));
    vm().made_.push_back(a);
    ++vm().localRefs_;
    return a;
  }
  static void JNICALL SetByteArrayRegion(JNIEnv*, jbyteArray a, jsize start, jsize length, const jbyte* buf) {
    NoInjection guard;
    vm().record("SetByteArrayRegion");
    FakeArray* f = static_cast<FakeArray*>(a);
    ASSERT_EQ(0, start);
    ASSERT_EQ(f->bytes.size(), static_cast<size_t>(length));
    std::memcpy(f->bytes.data(), buf, static_cast<size_t>(length));
  }
  static jclass JNICALL GetObjectClass(JNIEnv*, jobject) {
    NoInjection guard;
    vm().record("GetObjectClass");
    ++vm().localRefs_;
    return &vm().class_;
  }
  static jmethodID JNICALL GetMethodID(JNIEnv*, jclass, const char* name, const char* sig) {
    NoInjection guard;
    vm().record(std::string("GetMethodID ") + name + " " + sig);
    if (vm().noSetMethod) {
      vm().pending_ = true;  // NoSuchMethodError
      return nullptr;
    }
    return reinterpret_cast<jmethodID>(&vm().method_);
  }
  static void JNICALL CallVoidMethodV(JNIEnv*, jobject, jmethodID method, va_list args) {
    NoInjection guard;
    vm().record("CallVoidMethod");
    EXPECT_EQ(reinterpret_cast<jmethodID>(&vm().method_), method);
    jobject arg = va_arg(args, jobject);
    if (arg == nullptr) {
      vm().handed_.emplace_back();
    } else {
      vm().handed_.push_back(static_cast<FakeArray*>(static_cast<_jbyteArray*>(arg))->bytes);
    }
  }
  static void JNICALL DeleteLocalRef(JNIEnv*, jobject ref) {
    NoInjection guard;
    if (ref == static_cast<jobject>(&vm().class_)) {
      vm().record("DeleteLocalRef class");
    } else {
      vm().record("DeleteLocalRef array");
    }
    if (ref != nullptr) --vm().localRefs_;
  }
  static jboolean JNICALL ExceptionCheck(JNIEnv*) {
    NoInjection guard;
    vm().record("ExceptionCheck");
    return vm().pending_ ? JNI_TRUE : JNI_FALSE;
  }

  static FakeVm* current_;
  JNINativeInterface_ table_;
  JNIEnv env_;
  Calls calls_;
  std::vector<std::vector<jbyte>> handed_;
  std::vector<FakeArray*> made_;
  FakeClass class_;
  int method_ = 0;
  int elements_ = 0;
  int chars_ = 0;
  int localRefs_ = 0;
  bool pending_ = false;
};

FakeVm* FakeVm::current_ = nullptr;

FakeArray ArrayOf(const std::vector<char>& bytes) {
  FakeArray a;
  a.bytes.assign(bytes.begin(), bytes.end());
  return a;
}

template <typename T>
std::vector<jbyte> Encoded(const char* key, const T& value) {
  oru::UniAttribute map;
  map.put(key, value);
  std::vector<char> bytes = map.encode();
  return std::vector<jbyte>(bytes.begin(), bytes.end());
}

const Calls kRequestCalls = {"GetArrayLength", "GetByteArrayElements", "ReleaseByteArrayElements"};
const Calls kStringCalls = {"GetStringUTFChars", "GetStringUTFLength", "ReleaseStringUTFChars"};
const Calls kHandBackCalls = {"NewByteArray",
                              "SetByteArrayRegion",
                              "GetObjectClass",
                              "GetMethodID set (Ljava/lang/Object;)V",
                              "CallVoidMethod",
                              "DeleteLocalRef class",
                              "DeleteLocalRef array"};

Calls Join(std::initializer_list<Calls> parts) {
  Calls out;
  for (const Calls& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class NativeMethodsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(0, vm.outstandingElements()) << "element buffers not released";
    EXPECT_EQ(0, vm.outstandingChars()) << "string characters not released";
    EXPECT_EQ(0, vm.liveLocalRefs()) << "local references not deleted";
    for (jint mode : vm.releaseModes) EXPECT_EQ(0, mode);
  }

  FakeString Path(const std::string& name) {
    FakeString s;
    s.utf = dir.file(name);
    return s;
  }

  // A "reqfc" request as the host writes it (the library only reads this record).
  struct FeatureRequestWriter {
    std::string apkPath;
    std::map<int32_t, int32_t> kinds;
    int32_t simHashMinDigests;
    void writeTo(oru::ZelOutputStream& os) const {
      os.write(apkPath, 0);
      os.write(kinds, 1);
      os.write(simHashMinDigests, 2);
      os.write(int32_t{100}, 3);
    }
  };
  static std::vector<char> FeatureRequest(const std::string& apkPath, std::map<int32_t, int32_t> kinds,
                                          int32_t simHashMinDigests = 0) {
    oru::UniAttribute map;
    map.put(oru::kReqFeatureCheckKey, FeatureRequestWriter{apkPath, std::move(kinds), simHashMinDigests});
    return map.encode();
  }

  std::vector<char> Request(const std::string& apkPath) {
    oru::ApkKey key;
    key.apkPath = apkPath;
    oru::UniAttribute map;
    map.put(oru::kApkKeyKey, key);
    return map.encode();
  }

  FakeVm vm;
  apkscan_test::TempDir dir;
  FakeObject holder;
};

TEST_F(NativeMethodsTest, StringsAreTheModifiedUtf8BytesInThreeCalls) {
  FakeString s;
  s.utf = std::string("a\xC0\x80\xE2\x9C\x93", 6);  // "a", NUL, U+2713
  EXPECT_EQ(s.utf, apkscan::JStringToStdString(vm.env(), &s));
  EXPECT_EQ(kStringCalls, vm.calls());
  FakeString empty;
  EXPECT_EQ("", apkscan::JStringToStdString(vm.env(), &empty));
  vm.clearCalls();
  EXPECT_EQ("", apkscan::JStringToStdString(vm.env(), nullptr));
  EXPECT_TRUE(vm.allCalls().empty()) << "a null string is \"\" without a call";
}

TEST_F(NativeMethodsTest, ScanAndExtractionCallOrderAndResult) {
  FakeString db = Path("none.db");
  jlong engine = Java_orvex_common_module_velscanner_impl_ApkScannerV2_newObject(vm.env(), nullptr, 0, &db);
  ASSERT_NE(0, engine);
  EXPECT_EQ(kStringCalls, vm.calls()) << "newObject makes only the string calls";
  vm.clearCalls();

  const std::string apk = dir.file("none.apk");
  FakeArray request = ArrayOf(Request(apk));
  EXPECT_EQ(apkscan::kNativeOk,
            Java_orvex_common_module_velscanner_impl_ApkScannerV2_scanApkBytes(vm.env(), nullptr, engine, &request,
                                                                               &holder));
  EXPECT_EQ(Join({kRequestCalls, kHandBackCalls}), vm.calls());
  // Nothing opens: the result is the reset result around the request's key.
  oru::VelScanResult expected;
  expected.apkKey.apkPath = apk;
  expected.recordType = 1;
  ASSERT_EQ(1u, vm.handedBack().size());
  EXPECT_EQ(Encoded(oru::kVelScanResultKey, expected), vm.handedBack()[0]);

  vm.clearCalls();
  EXPECT_EQ(apkscan::kNativeOk,
            Java_orvex_common_module_velscanner_impl_ApkScannerV2_extractApkInfo(vm.env(), nullptr, &request, &holder));
  EXPECT_EQ(Join({kRequestCalls, kHandBackCalls}), vm.calls());
  ASSERT_EQ(2u, vm.handedBack().size());
  EXPECT_EQ(Encoded(oru::kVelScanResultKey, oru::VelScanResult()), vm.handedBack()[1]);

  vm.clearCalls();
  EXPECT_EQ(apkscan::kDbOpenFailed,
            Java_orvex_common_module_velscanner_impl_ApkScannerV2_initScanner(vm.env(), nullptr, engine));
  Java_orvex_common_module_velscanner_impl_ApkScannerV2_deleteObject(vm.env(), nullptr, engine);
  Java_orvex_common_module_velscanner_impl_ApkScannerV2_deleteObject(vm.env(), nullptr, 0);
  EXPECT_TRUE(vm.allCalls().empty()) << "initScanner and deleteObject make no JNI call";
}

TEST_F(NativeMethodsTest, HandleZeroIsRefusedWithoutAnyCall) {
  FakeArray request = ArrayOf(Request("x.apk"));
  EXPECT_EQ(apkscan::kNoEngine,
            Java_orvex_common_module_velscanner_impl_ApkScannerV2_initScanner(vm.env(), nullptr, 0));
  EXPECT_EQ(apkscan::kNoEngine,
            Java_orvex_common_module_velscanner_impl_ApkScannerV2_scanApkBytes(vm.env(), nullptr, 0, &request,
                                                                               &holder));
  EXPECT_TRUE(vm.allCalls().empty());
  EXPECT_TRUE(vm.handedBack().empty());
}

TEST_F(NativeMethodsTest, HeaderQueryCallOrderAndAnswer) {
  apkscan_test::WriteDatabaseFile(dir.file("v.db"), {}, apkscan::kCurrentFormatVersion, 77);
  FakeString db = Path("v.db");
  EXPECT_EQ(apkscan::kDbOk,
            Java_orvex_common_module_velscanner_impl_ApkScannerV2_nativeLoadZkfHeaderBytes(vm.env(), nullptr, 0, &db,
                                                                                           &holder));
  EXPECT_EQ(Join({kStringCalls, kHandBackCalls}), vm.calls());
  oru::VirusClientInfo info;
  info.dataVersion = 77;
  info.formatVersion = static_cast<int32_t>(apkscan::kCurrentFormatVersion);
  ASSERT_EQ(1u, vm.handedBack().size());
  EXPECT_EQ(Encoded(oru::kVirusClientInfoKey, info), vm.handedBack()[0]);
}

TEST_F(NativeMethodsTest, UpdateCallOrderWithoutHolder) {
  apkscan_test::WriteDatabaseFile(dir.file("u.db"), {apkscan_test::MakeRecord(9)}, apkscan::kCurrentFormatVersion, 5);
  FakeString db = Path("u.db");
  FakeArray server;
  FakeArray list;
  EXPECT_EQ(apkscan::kDbOk,
            Java_orvex_common_module_velscanner_impl_ApkScannerV2_nativeUpdateMalwareInfoBytes(
                vm.env(), nullptr, 0, &db, &server, &list));
  EXPECT_EQ(Join({kRequestCalls, kRequestCalls, kStringCalls}), vm.calls());
  apkscan::MalwareDbFile file(dir.file("u.db"));
  ASSERT_EQ(apkscan::kDbOk, file.load());
  EXPECT_EQ(1u, file.records().size());
}

// The holder: null skips the hand-back but not the encoding; a holder without
// set(Object) gets no call, the lookup error stays pending and both local
// references are still dropped.
TEST_F(NativeMethodsTest, HolderWithoutSetAndNullHolder) {
  FakeString db = Path("none.db");
  EXPECT_EQ(apkscan::kDbOpenFailed,
            Java_orvex_common_module_velscanner_impl_ApkScannerV2_nativeLoadZkfHeaderBytes(vm.env(), nullptr, 0, &db,
                                                                                           nullptr));
  EXPECT_EQ(Join({kStringCalls, {"NewByteArray", "SetByteArrayRegion", "DeleteLocalRef array"}}), vm.calls());

  vm.clearCalls();
  vm.noSetMethod = true;
  EXPECT_EQ(apkscan::kDbOpenFailed,
            Java_orvex_common_module_velscanner_impl_ApkScannerV2_nativeLoadZkfHeaderBytes(vm.env(), nullptr, 0, &db,
                                                                                           &holder));
  EXPECT_EQ(Join({kStringCalls,
                  {"NewByteArray", "SetByteArrayRegion", "GetObjectClass", "GetMethodID set (Ljava/lang/Object;)V",
                   "DeleteLocalRef class", "DeleteLocalRef array"}}),
            vm.calls());
  EXPECT_FALSE(vm.callWhilePending);
  EXPECT_TRUE(vm.handedBack().empty());
}

// getOpcode: the request calls, the check, the hand-back; a malformed or
// empty request is the default one, answered with the bad-path code.
TEST_F(NativeMethodsTest, FeatureCheckCallOrderAndAnswers) {
  oru::RspFeatureCheck badPath;
  badPath.resultCode = -11;
  oru::RspFeatureCheck noArchive;
  noArchive.resultCode = -2;
  oru::RspFeatureCheck digests;
  digests.resultCode = -1200;  // the fixture's MANIFEST.MF lists only sections left out
  {
    oru::ReqFeatureCheck req;
    req.apkPath = apkscan_test::FixturePath("opcodes.apk");
    req.requestedKinds = {{12, 2}, {20, 5}};
    req.maxManifestDigests = 100;
    apkscan::RunFeatureCheck(req, &digests);
    ASSERT_EQ(2u, digests.results[12].size());
  }
  struct OpcodeCase {
    const char* what;
    std::vector<char> request;
    bool nullRequest;
    const oru::RspFeatureCheck* answer;
  };
  const std::vector<char> good = FeatureRequest(apkscan_test::FixturePath("opcodes.apk"), {{12, 2}, {20, 5}});
  const OpcodeCase cases[] = {
      {"empty request", {}, false, &badPath},
      {"null request", {}, true, &badPath},
      {"bytes that do not decode", {'\x08', '\x0c', '\x7f'}, false, &badPath},
      {"an \"ak\" map", Request("x.apk"), false, &badPath},
      {"a request cut short", std::vector<char>(good.begin(), good.end() - 3), false, &badPath},
      {"a missing APK", FeatureRequest(dir.file("none.apk"), {{12, 10}}), false, &noArchive},
      {"the opcodes fixture", good, false, &digests},
  };
  for (const OpcodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    vm.clearCalls();
    const size_t before = vm.handedBack().size();
    FakeArray array = ArrayOf(c.request);
    EXPECT_EQ(apkscan::kNativeOk,
              Java_orvex_common_module_velscanner_impl_ApkScannerV2_getOpcode(
                  vm.env(), nullptr, c.nullRequest ? nullptr : &array, &holder));
    EXPECT_EQ(c.nullRequest ? kHandBackCalls : Join({kRequestCalls, kHandBackCalls}), vm.calls());
    ASSERT_EQ(before + 1, vm.handedBack().size());
    EXPECT_EQ(Encoded(oru::kRspFeatureCheckKey, *c.answer), vm.handedBack().back());
  }

  // A null holder: the answer is made and dropped, nothing is called on it.
  vm.clearCalls();
  FakeArray array = ArrayOf(good);
  EXPECT_EQ(apkscan::kNativeOk,
            Java_orvex_common_module_velscanner_impl_ApkScannerV2_getOpcode(vm.env(), nullptr, &array, nullptr));
  EXPECT_EQ(Join({kRequestCalls, {"NewByteArray", "SetByteArrayRegion", "DeleteLocalRef array"}}), vm.calls());
}

// Running out of memory anywhere in getOpcode: either the call completes with
// its one hand-back (a failure inside the decoding is a default request, one
// inside the encoding a null answer), or it returns kNativeFailure without
// any hand-back; every buffer is released either way, and nothing leaks.
TEST_F(NativeMethodsTest, FeatureCheckAllocationFailureAnywhere) {
  // A SimHash answer beside method digests, and a listed one (a minimum
  // above the 40 digests of mf_many.apk).
  const std::vector<std::vector<char>> requests = {
      FeatureRequest(apkscan_test::FixturePath("jarsigned.apk"), {{12, 5}, {20, 5}}),
      FeatureRequest(apkscan_test::FixturePath("mf_many.apk"), {{12, 5}, {20, 50}}, 1000)};
  int failures = 0;
  int workerFailures = 0;
  for (long k = 0, r = 0; r < 2; ++k) {
    SCOPED_TRACE(k);
    const std::vector<char>& request = requests[static_cast<size_t>(r)];
    vm.clearCalls();
    const size_t before = vm.handedBack().size();
    FakeArray array = ArrayOf(request);
    g_allocationsBeforeFailure = k;
    jint status =
        Java_orvex_common_module_velscanner_impl_ApkScannerV2_getOpcode(vm.env(), nullptr, &array, &holder);
    const bool injected = g_allocationsBeforeFailure == -1;
    g_allocationsBeforeFailure = -1;
    EXPECT_EQ(0, vm.outstandingElements());
    EXPECT_EQ(0, vm.liveLocalRefs());
    if (status == apkscan::kNativeFailure) {
      ++failures;
      EXPECT_EQ(before, vm.handedBack().size()) << "no hand-back after kNativeFailure";
      if (vm.calls() == kRequestCalls) ++workerFailures;
    } else {
      EXPECT_EQ(apkscan::kNativeOk, status) << apkscan::NativeStatusName(status);
      EXPECT_EQ(before + 1, vm.handedBack().size());
    }
    if (!injected) {  // the call made fewer than k + 1 allocations: all were tried
      ++r;
      k = -1;
    }
    ASSERT_LT(k, 100000);
  }
  EXPECT_GT(workerFailures, 10) << "allocation failures inside the check itself";
  EXPECT_GE(failures, workerFailures);
  // A request array released after a failed copy uses JNI_ABORT; the fixture
  // checks mode 0 for every call before this test.
  vm.releaseModes.clear();
}

// The machine cannot hand out or make what a method needs: its exception is
// pending, the method stops without calling the holder and asks nothing more
// of the machine than whether an exception is pending (or to drop a local
// reference). A call that needs nothing that failed runs as usual.
struct AllocationCase {
  const char* name;
  bool failChars;
  bool failElements;
  bool failNewArray;
  jint scanStatus;       // scanApkBytes and extractApkInfo
  bool scanHandsBack;
  jint headerStatus;     // on a valid database
  bool headerHandsBack;
  jint updateStatus;     // two empty arrays on a valid database
  bool engineMade;       // newObject gives a handle
  jint opcodeStatus;     // getOpcode of a request for a missing APK
  bool opcodeHandsBack;
};

void PrintTo(const AllocationCase& c, std::ostream* os) { *os << c.name; }

class AllocationFailureTest : public NativeMethodsTest, public ::testing::WithParamInterface<AllocationCase> {
 protected:
  // One native call as the machine makes it: no exception pending before it,
  // and any pending afterwards is thrown into Java (cleared here).
  template <typename F>
  auto Call(F f) {
    vm.callWhilePending = false;
    auto result = f();
    EXPECT_FALSE(vm.callWhilePending) << GetParam().name << ": a call with an exception pending";
    vm.clearPending();
    return result;
  }
};

TEST_P(AllocationFailureTest, NoHolderCallAndNothingAfterThePendingException) {
  const AllocationCase& c = GetParam();
  const std::string path = dir.file("db.db");
  apkscan_test::WriteDatabaseFile(path, {apkscan_test::MakeRecord(9)}, apkscan::kCurrentFormatVersion, 5);
  const std::vector<uint8_t> before = apkscan_test::ReadFileBytes(path);
  FakeString db = Path("db.db");
  FakeArray request = ArrayOf(Request(dir.file("none.apk")));
  FakeArray empty;
  jlong engine = Java_orvex_common_module_velscanner_impl_ApkScannerV2_newObject(vm.env(), nullptr, 0, &db);
  ASSERT_NE(0, engine);

  vm.failChars = c.failChars;
  vm.failElements = c.failElements;
  vm.failNewArray = c.failNewArray;
  size_t handed = 0;

  EXPECT_EQ(c.scanStatus, Call([&] {
              return Java_orvex_common_module_velscanner_impl_ApkScannerV2_scanApkBytes(vm.env(), nullptr, engine,
                                                                                        &request, &holder);
            })) << c.name;
  handed += c.scanHandsBack ? 1 : 0;
  EXPECT_EQ(handed, vm.handedBack().size()) << c.name << ": scan";

  EXPECT_EQ(c.scanStatus, Call([&] {
              return Java_orvex_common_module_velscanner_impl_ApkScannerV2_extractApkInfo(vm.env(), nullptr,
                                                                                          &request, &holder);
            })) << c.name;
  handed += c.scanHandsBack ? 1 : 0;
  EXPECT_EQ(handed, vm.handedBack().size()) << c.name << ": extraction";

  EXPECT_EQ(c.headerStatus, Call([&] {
              return Java_orvex_common_module_velscanner_impl_ApkScannerV2_nativeLoadZkfHeaderBytes(
                  vm.env(), nullptr, 0, &db, &holder);
            })) << c.name;
  handed += c.headerHandsBack ? 1 : 0;
  EXPECT_EQ(handed, vm.handedBack().size()) << c.name << ": header";

  EXPECT_EQ(c.updateStatus, Call([&] {
              return Java_orvex_common_module_velscanner_impl_ApkScannerV2_nativeUpdateMalwareInfoBytes(
                  vm.env(), nullptr, 0, &db, &empty, &empty);
            })) << c.name;
  if (c.updateStatus != 0) {
    EXPECT_EQ(before, apkscan_test::ReadFileBytes(path)) << c.name << ": no update applied";
  }

  FakeArray check = ArrayOf(FeatureRequest(dir.file("none.apk"), {{12, 10}}));
  EXPECT_EQ(c.opcodeStatus, Call([&] {
              return Java_orvex_common_module_velscanner_impl_ApkScannerV2_getOpcode(vm.env(), nullptr, &check,
                                                                                     &holder);
            })) << c.name;
  handed += c.opcodeHandsBack ? 1 : 0;
  EXPECT_EQ(handed, vm.handedBack().size()) << c.name << ": feature check";

  jlong other = Call([&] {
    return Java_orvex_common_module_velscanner_impl_ApkScannerV2_newObject(vm.env(), nullptr, 0, &db);
  });
  EXPECT_EQ(c.engineMade, other != 0) << c.name;
  Java_orvex_common_module_velscanner_impl_ApkScannerV2_deleteObject(vm.env(), nullptr, other);
  Java_orvex_common_module_velscanner_impl_ApkScannerV2_deleteObject(vm.env(), nullptr, engine);
}

constexpr jint kFailure = apkscan::kNativeFailure;
constexpr jint kOk = apkscan::kNativeOk;
constexpr jint kDbOk = apkscan::kDbOk;

INSTANTIATE_TEST_SUITE_P(
    Machine, AllocationFailureTest,
    ::testing::Values(
        // name         chars  elems  array  scan      handed header    handed update    engine opcode  handed
        AllocationCase{"chars", true, false, false, kOk, true, kFailure, false, kFailure, false, kOk, true},
        AllocationCase{"elements", false, true, false, kFailure, false, kDbOk, true, kFailure, true, kFailure, false},
        AllocationCase{"new_array", false, false, true, kOk, false, kDbOk, false, kDbOk, true, kOk, false}),
    [](const ::testing::TestParamInfo<AllocationCase>& info) { return std::string(info.param.name); });

}  // namespace
