#pragma once
// The constraint stage of a control session's movement coalescer: the
// monitor lock and edge resistance.
#include "receiver/input/input_driver.hpp"
#include "receiver/server/routes/ws/movement_coalescer.hpp"

namespace corvane::input {
class MonitorManager;
}

namespace corvane::server::ws {

// While neither the lock nor the resistance is on, a delta passes unchanged
// and the pointer is not read. Otherwise the delta is replaced by the
// manager's constrained_move, and a non-zero result is injected here through
// `driver`, followed by the manager's correct_overshoot (the system may
// carry a relative move further than asked); the coalescer is then handed a
// zero delta, so it injects nothing more. Allocates nothing per call. Both
// references must outlive the returned constraint.
MoveConstraint monitor_constraint(input::MonitorManager& monitors, input::InputDriver& driver);

}  // namespace corvane::server::ws
