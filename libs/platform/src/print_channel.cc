/*
 * Carries one answer from a print job to the command that waits for it, and tracks the file of a
 * PDF job. JobReply and JobWait share one channel under its mutex, and each marks its side as gone
 * when it is destroyed, so neither waits for or answers a lost partner.
 */
#include "print_channel.h"

#include <algorithm>
#include <system_error>

namespace dv::platform {
namespace {

// How often a waiting command looks for its answer.
constexpr std::int64_t kWaitSliceMs = 20;

}  // namespace

JobReply& JobReply::operator=(JobReply&& other) noexcept {
  if (this != &other) {
    JobReply gone(std::move(*this));  // the old channel, if any, learns it was dropped
    channel_ = std::move(other.channel_);
  }
  return *this;
}

JobReply::~JobReply() {
  if (!channel_) return;
  std::lock_guard lock(channel_->mu);
  if (!channel_->answer) channel_->sender_gone = true;
}

void JobReply::send(JobAnswer answer) {
  if (!channel_) return;
  std::lock_guard lock(channel_->mu);
  // The first answer stands; later ones, and those nobody waits for, are dropped.
  if (channel_->answer || channel_->receiver_gone) return;
  channel_->answer = std::move(answer);
}

bool JobReply::abandoned() const {
  if (!channel_) return true;
  std::lock_guard lock(channel_->mu);
  return channel_->receiver_gone;
}

JobWait::JobWait() : channel_(std::make_shared<detail::JobChannel>()) {}

JobWait::~JobWait() {
  std::lock_guard lock(channel_->mu);
  channel_->receiver_gone = true;
}

JobReply JobWait::reply() { return JobReply(channel_); }

std::optional<JobAnswer> JobWait::wait_until(const PrintTimer& timer, std::int64_t deadline_ms) {
  for (;;) {
    {
      std::lock_guard lock(channel_->mu);
      if (channel_->answer) return channel_->answer;
      if (channel_->sender_gone) return std::nullopt;
    }
    const std::int64_t now = timer.clock.now_ms();
    if (now >= deadline_ms) {
      std::lock_guard lock(channel_->mu);
      channel_->receiver_gone = true;  // an answer from now on is dropped
      return channel_->answer;         // one that came in the last moment still counts
    }
    // The last sleep is cut to fit: with 50 ms left, the waits are about 20, 20 and 10 ms.
    timer.sleep(std::min(deadline_ms - now, kWaitSliceMs));
  }
}

void PdfProgress::finished(JobAnswer outcome) {
  std::lock_guard lock(mu_);
  if (!outcome_) outcome_ = std::move(outcome);
  // The command may have given up while the job was still writing, so the file is removed again
  // here. The shared mutex means that whichever of finished and abandon comes second sees what the
  // first one did.
  if (abandoned_) {
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
  }
}

std::optional<JobAnswer> PdfProgress::outcome() const {
  std::lock_guard lock(mu_);
  return outcome_;
}

void PdfProgress::abandon() {
  std::lock_guard lock(mu_);
  abandoned_ = true;
  std::error_code ignored;
  std::filesystem::remove(file_, ignored);
}

}  // namespace dv::platform
