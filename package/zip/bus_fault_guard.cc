#include "package/zip/bus_fault_guard.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>

#include <atomic>
#include <mutex>

namespace apkscan {
namespace {

// Process-wide guard state. Everything below except the hook is touched only
// while gGuardLock is held (and by the handler, which runs on the owner).
std::mutex gGuardLock;
sigjmp_buf gJumpContext;
sigset_t gSignalSet;
struct sigaction gGuardAction;
struct sigaction gSavedAction;
pthread_t gOwner;
volatile sig_atomic_t gArmed = 0;

std::atomic<void (*)(void*)> gTestHook{nullptr};
std::atomic<void*> gTestHookContext{nullptr};

void RestoreSavedAction() { sigaction(SIGBUS, &gSavedAction, nullptr); }

}  // namespace

void BusFaultHandler(int /*signal*/) {
  if (gArmed && pthread_equal(pthread_self(), gOwner)) {
    siglongjmp(gJumpContext, -1);
  }
  // Jumping into another thread's frame would corrupt both threads; give the
  // fault back to the action it would have met without the guard.
  RestoreSavedAction();
}

GuardedParseResult RunWithBusFaultGuard(GuardedParse parse, void* context) {
  std::lock_guard<std::mutex> lock(gGuardLock);
  gOwner = pthread_self();
  // Saving the signal mask lets the jump out of the handler unblock SIGBUS.
  if (sigsetjmp(gJumpContext, 1) != 0) {
    gArmed = 0;
    RestoreSavedAction();
    return GuardedParseResult::kBusFault;
  }
  sigemptyset(&gSignalSet);
  sigaddset(&gSignalSet, SIGBUS);
  gGuardAction = {};
  gGuardAction.sa_handler = BusFaultHandler;
  gGuardAction.sa_mask = gSignalSet;
  gGuardAction.sa_flags = 0;
  if (sigaction(SIGBUS, &gGuardAction, &gSavedAction) != 0) {
    // Without the handler in place the parse is simply unguarded, as on
    // processors that never get the guard.
    return parse(context) ? GuardedParseResult::kParsed : GuardedParseResult::kFailed;
  }
  gArmed = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);

  void (*hook)(void*) = gTestHook.load(std::memory_order_acquire);
  if (hook != nullptr) hook(gTestHookContext.load(std::memory_order_acquire));

  bool parsed = parse(context);

  std::atomic_signal_fence(std::memory_order_seq_cst);
  gArmed = 0;
  RestoreSavedAction();
  return parsed ? GuardedParseResult::kParsed : GuardedParseResult::kFailed;
}

void SetBusFaultGuardTestHook(void (*hook)(void* hookContext), void* hookContext) {
  gTestHookContext.store(hookContext, std::memory_order_release);
  gTestHook.store(hook, std::memory_order_release);
}

}  // namespace apkscan
