#pragma once
// SIGTERM and SIGINT (a shutdown, a logout, a service manager, Ctrl-C) end
// the program through its exit routine, whichever thread the kernel hands
// them to: libraries start threads of their own before main, so blocking
// the signals in main cannot cover every thread. A process-wide handler
// writes one byte to a pipe and does nothing else; the program's loop waits
// on the pipe's read end.
namespace dv::platform {

// Installs the handlers once per process (later calls only answer) and
// ignores SIGPIPE: a peer that hung up fails that write, it does not end
// the program. Answers the pipe's read end (non-blocking, closed on exec),
// or -1 when no pipe could be made; the handlers are then left as they were.
int catch_exit_signals();

// Reads what is waiting on the pipe; true when an exit signal came.
bool take_exit_signals(int fd);

}  // namespace dv::platform
