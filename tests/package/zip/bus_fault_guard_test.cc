#include "package/zip/bus_fault_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "package/zip/cpu_family.h"
#include "package/zip/file_mapping.h"
#include "package/zip/zip_archive.h"
#include "tests/package/zip/zip_test_writer.h"

namespace apkscan {
namespace {

using apkscan_test::ZipTempFile;
using apkscan_test::ZipTestArchive;

void EarlierHandler(int) {}

// Built for an ARM family, where the guard is armed by the processor-family
// layer itself: the ARM suites run the guarded opens without the test-only
// override. Elsewhere the override forces the guarded path as on ARM.
#if defined(__aarch64__) || defined(__arm__)
constexpr bool kBuiltForArm = true;
#else
constexpr bool kBuiltForArm = false;
#endif

// Takes the guarded path (by the build's own family on ARM, by the override
// elsewhere), and installs a recognisable SIGBUS action so that tests can see
// it is in force again after each open.
class GuardedOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kBuiltForArm) {
      ClearCpuFamilyOverrideForTesting();
    } else {
      SetCpuFamilyOverrideForTesting(CpuFamily::kArm64);
    }
    struct sigaction earlier = {};
    earlier.sa_handler = EarlierHandler;
    earlier.sa_flags = SA_RESTART;
    sigemptyset(&earlier.sa_mask);
    sigaddset(&earlier.sa_mask, SIGUSR2);
    ASSERT_EQ(sigaction(SIGBUS, &earlier, &original_), 0);
  }
  void TearDown() override {
    SetBusFaultGuardTestHook(nullptr, nullptr);
    ClearCpuFamilyOverrideForTesting();
    sigaction(SIGBUS, &original_, nullptr);
  }
  static void ExpectEarlierActionInForce() {
    struct sigaction now = {};
    ASSERT_EQ(sigaction(SIGBUS, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, &EarlierHandler);
    EXPECT_TRUE(now.sa_flags & SA_RESTART);
    EXPECT_TRUE(sigismember(&now.sa_mask, SIGUSR2));
    sigset_t blocked;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    EXPECT_FALSE(sigismember(&blocked, SIGBUS)) << "the jump must restore the signal mask";
  }

  struct sigaction original_ = {};
};

// An archive spread over several pages, with its directory on the last one.
std::vector<uint8_t> MultiPageArchive() {
  ZipTestArchive a;
  a.add("AndroidManifest.xml", "m", 8).add("assets/blob.bin", std::string(20000, 'b'), 0).add("classes.dex", "dex", 8);
  return a.build();
}

struct TruncateRequest {
  const char* path;
  off_t length;
};

void TruncateHook(void* context) {
  auto* req = static_cast<TruncateRequest*>(context);
  ASSERT_EQ(truncate(req->path, req->length), 0);
}

TEST_F(GuardedOpenTest, TruncatedMappedFileGivesStatus7) {
  if (kBuiltForArm) {
    // No override is in force: the family is the build's own, and it arms the guard.
#if defined(__aarch64__)
    ASSERT_EQ(GetCpuFamily(), CpuFamily::kArm64);
#else
    ASSERT_EQ(GetCpuFamily(), CpuFamily::kArm);
#endif
    ASSERT_TRUE(CpuFamilyNeedsBusFaultGuard(GetCpuFamily()));
  }
  const off_t keep[] = {0, 4096};  // nothing left, or only the first page
  for (off_t length : keep) {
    ZipTempFile file(MultiPageArchive());
    TruncateRequest req{file.path(), length};
    SetBusFaultGuardTestHook(TruncateHook, &req);
    ZipArchive zip;
    EXPECT_EQ(zip.open(file.path()), kZipBusFault) << length;
    EXPECT_EQ(zip.fd, -1);
    EXPECT_EQ(zip.slots, nullptr);
    EXPECT_EQ(zip.slotCount, -1);
    EXPECT_EQ(zip.mapping.baseAddr, nullptr);
    ExpectEarlierActionInForce();
  }
  // The guard is usable again afterwards.
  SetBusFaultGuardTestHook(nullptr, nullptr);
  ZipTempFile sound(MultiPageArchive());
  ZipArchive zip;
  EXPECT_EQ(zip.open(sound.path()), kZipOk);
  EXPECT_NE(zip.findEntry("classes.dex"), kNoZipEntry);
  ExpectEarlierActionInForce();
}

TEST_F(GuardedOpenTest, EarlierActionRestoredAfterSuccessAndFailure) {
  ZipTempFile sound(MultiPageArchive());
  std::vector<uint8_t> notZip = MultiPageArchive();
  notZip[0] = 'X';
  ZipTempFile bad(notZip);
  ZipArchive ok;
  EXPECT_EQ(ok.open(sound.path()), kZipOk);
  ExpectEarlierActionInForce();
  ZipArchive refused;
  EXPECT_EQ(refused.open(bad.path()), kZipFailure);
  ExpectEarlierActionInForce();
}

void CountingHook(void* context) { static_cast<std::atomic<int>*>(context)->fetch_add(1); }

TEST_F(GuardedOpenTest, GuardIsArmedOnlyForArmFamilies) {
  ZipTempFile sound(MultiPageArchive());
  const struct {
    CpuFamily family;
    int guardedParses;
  } cases[] = {{CpuFamily::kArm, 1},    {CpuFamily::kArm64, 1},   {CpuFamily::kX86, 0},
               {CpuFamily::kX86_64, 0}, {CpuFamily::kRiscv64, 0}, {CpuFamily::kUnknown, 0}};
  for (const auto& c : cases) {
    std::atomic<int> calls{0};
    SetBusFaultGuardTestHook(CountingHook, &calls);
    SetCpuFamilyOverrideForTesting(c.family);
    ZipArchive zip;
    EXPECT_EQ(zip.open(sound.path()), kZipOk);
    EXPECT_EQ(calls.load(), c.guardedParses) << static_cast<int>(c.family);
  }
}

struct OverlapProbe {
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
};

void OverlapHook(void* context) {
  auto* probe = static_cast<OverlapProbe*>(context);
  int now = probe->inside.fetch_add(1) + 1;
  int seen = probe->most.load();
  while (now > seen && !probe->most.compare_exchange_weak(seen, now)) {
  }
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  probe->inside.fetch_sub(1);
}

TEST_F(GuardedOpenTest, ConcurrentGuardedOpensNeverOverlap) {
  ZipTempFile sound(MultiPageArchive());
  OverlapProbe probe;
  SetBusFaultGuardTestHook(OverlapHook, &probe);
  constexpr int kThreads = 8;
  constexpr int kOpens = 25;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kOpens; ++i) {
        ZipArchive zip;
        if (zip.open(sound.path()) != kZipOk || zip.findEntry("assets/blob.bin") == kNoZipEntry) {
          failures.fetch_add(1);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(probe.most.load(), 1);
  ExpectEarlierActionInForce();
}

// A SIGBUS raised on another thread during a guarded parse is not the parse's
// fault: it must reach the action that was in force before, on its own
// thread, and the parse goes on.
sigjmp_buf gForeignJump;
void ForeignThreadHandler(int) { siglongjmp(gForeignJump, 1); }

struct ForeignFault {
  std::string path;
  bool caught = false;
};

void ForeignFaultHook(void* context) {
  auto* fault = static_cast<ForeignFault*>(context);
  std::thread other([fault] {
    int fd = ::open(fault->path.c_str(), O_RDONLY);
    FileMapping m;
    if (fd < 0 || FileMapping_MapReadOnly(fd, &m) != 0) return;
    ::close(fd);
    if (truncate(fault->path.c_str(), 0) != 0) return;
    if (sigsetjmp(gForeignJump, 1) == 0) {
      volatile uint8_t b = m.addr[0];
      (void)b;
    } else {
      fault->caught = true;
    }
    FileMapping_Release(&m);
  });
  other.join();
}

TEST_F(GuardedOpenTest, SigbusOnAnotherThreadReachesTheEarlierAction) {
  struct sigaction foreign = {};
  foreign.sa_handler = ForeignThreadHandler;
  sigemptyset(&foreign.sa_mask);
  ASSERT_EQ(sigaction(SIGBUS, &foreign, nullptr), 0);
  ZipTempFile sound(MultiPageArchive());
  ZipTempFile victim(std::vector<uint8_t>(8192, 'v'));
  ForeignFault fault;
  fault.path = victim.path();
  SetBusFaultGuardTestHook(ForeignFaultHook, &fault);
  ZipArchive zip;
  EXPECT_EQ(zip.open(sound.path()), kZipOk);
  EXPECT_TRUE(fault.caught);
  struct sigaction now = {};
  sigaction(SIGBUS, nullptr, &now);
  EXPECT_EQ(now.sa_handler, &ForeignThreadHandler);
}

bool CountingParse(void* context) {
  ++*static_cast<int*>(context);
  return *static_cast<int*>(context) == 1;
}

TEST(BusFaultGuardTest, ReportsTheParseResult) {
  int calls = 0;
  EXPECT_EQ(RunWithBusFaultGuard(CountingParse, &calls), GuardedParseResult::kParsed);
  EXPECT_EQ(RunWithBusFaultGuard(CountingParse, &calls), GuardedParseResult::kFailed);
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace apkscan
