// Runs a parse of mapped file data so that a bus fault (SIGBUS, raised when a
// mapped page no longer has file data behind it, as after the file was
// truncated) ends the parse with a status instead of ending the process.
//
// The jump context and the saved SIGBUS action are process-wide, and so is a
// signal action, so guarded parses are serialised by one process-wide lock:
// opens on several threads wait for each other only for the parse itself.
#pragma once

namespace apkscan {

enum class GuardedParseResult {
  kParsed,    // parse returned true
  kFailed,    // parse returned false
  kBusFault,  // SIGBUS during the parse; the parse was abandoned
};

// The guarded work. It must own no object with a destructor and must leave
// every allocation reachable from `context`, since a fault abandons its frame.
using GuardedParse = bool (*)(void* context);

// Records a jump context, installs BusFaultHandler for SIGBUS (mask: SIGBUS,
// no flags), runs parse(context) and reinstalls the action that was in force
// before, on every path.
GuardedParseResult RunWithBusFaultGuard(GuardedParse parse, void* context);

// The SIGBUS action of the guard. On the thread running a guarded parse it
// jumps back to the guard's context and does not return. A SIGBUS on any
// other thread is not this parse's fault: the earlier action is reinstalled
// and the handler returns, so the faulting access repeats under that action.
void BusFaultHandler(int signal);

// Test-only: a function run inside the guard just before each guarded parse
// (null to remove), so that tests can shrink a file after it was mapped.
void SetBusFaultGuardTestHook(void (*hook)(void* hookContext), void* hookContext);

}  // namespace apkscan
