#pragma once
// What commands may ask of the shell that runs the program (the desktop
// window or the headless server).
namespace dv::platform {

class Shell {
 public:
  virtual ~Shell() = default;
  // Ends the event loop so that the exit routine runs and the program starts
  // again. Returns at once; the caller's request is never answered.
  virtual void request_restart() = 0;
  // Ends the event loop so that the exit routine runs and the program ends
  // with this exit code. Returns at once; the caller goes on and answers.
  virtual void request_exit(int exit_code) = 0;
};

}  // namespace dv::platform
