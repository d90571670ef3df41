#pragma once
// What runs once when the event loop ends, before the process ends or starts
// again: the session's longest database lock hold is logged, every running
// analyzer link is stopped, then the exit backup is made.
#include <functional>
#include <string>
#include <vector>

#include "dv/core/result.h"
#include "dv/core/uuid.h"
#include "dv/desktop/managed_state.h"
#include "dv/storage/database_lock.h"

namespace dv::desktop {

struct AppState;

// The steps the analyzer and backup subsystems provide.
struct ExitSteps {
  // Takes the analyzer registry lock, copies the ids of the running links in
  // the registry's order and releases the lock; fails on a poisoned lock.
  std::function<Result<std::vector<Uuid>>(AppState&)> running_analyzers;
  // Stops one link and waits until its thread has ended (takes the lock
  // itself).
  std::function<Result<void>(AppState&, const Uuid&)> stop_link;
  // The scheduled backup step, forced.
  std::function<Result<void>(AppState&)> exit_backup;
};

// The program's steps; each does nothing until its subsystem is built.
ExitSteps program_exit_steps();

enum class RunEvent { Exit, Other };

// "longest database lock hold: 12.3 ms (save_results)"; "(no command)" when
// the holder's thread had no tag.
std::string lock_hold_line(const storage::LockHold& hold);

// Acts on the exit event only. Nothing happens after a failed boot. Logs
// lock_hold_line first. Link errors are dropped; a failed backup logs
// "exit backup failed: {message}".
void on_run_event(const ManagedState* managed, RunEvent event, const ExitSteps& steps);

}  // namespace dv::desktop
