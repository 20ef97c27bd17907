#pragma once
// The virtual desktop's capture session: its monitors, and grabs of its
// test picture at the current time.
#include <memory>

#include "receiver/platform/capture.hpp"
#include "receiver/platform/virtual/desktop.hpp"

namespace corvane::platform {

class VirtualCaptureSession final : public CaptureSession {
 public:
  explicit VirtualCaptureSession(std::shared_ptr<const VirtualDesktop> desktop,
                                 MonotonicClock clock = steady_clock_ns);

  std::vector<CaptureArea> monitors() override;
  void grab(const CaptureArea& area, CapturedImage& out) override;

 private:
  std::shared_ptr<const VirtualDesktop> _desktop;
  MonotonicClock _clock;
};

}  // namespace corvane::platform
