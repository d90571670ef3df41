#pragma once
// The one-shot reply channel between a printing command and its job.
#include <mutex>
#include <optional>

#include "dv/platform/print_backend.h"
#include "dv/platform/print_timer.h"

namespace dv::platform {

namespace detail {
struct JobChannel {
  std::mutex mu;
  std::optional<JobAnswer> answer;
  bool sender_gone = false;    // the job ended without answering
  bool receiver_gone = false;  // the command stopped waiting
};
}  // namespace detail

// The receiving end, owned by the command. Dropping it tells a job that runs
// later that nobody waits any more.
class JobWait {
 public:
  JobWait();
  JobWait(const JobWait&) = delete;
  JobWait& operator=(const JobWait&) = delete;
  ~JobWait();

  // The sending end, for the job.
  JobReply reply();
  // The job's answer, or nothing when the deadline passed or the job ended
  // without answering.
  std::optional<JobAnswer> wait_until(const PrintTimer& timer, std::int64_t deadline_ms);

 private:
  std::shared_ptr<detail::JobChannel> channel_;
};

}  // namespace dv::platform
