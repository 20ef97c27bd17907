/*
 * Builds the callback that injects constrained moves itself and returns zero, so that the caller
 * does not inject them twice.
 */
#include "receiver/server/routes/ws/monitor_constraint.hpp"

#include "receiver/input/monitors.hpp"

namespace corvane::server::ws {

MoveConstraint monitor_constraint(input::MonitorManager& monitors, input::InputDriver& driver) {
  return [&monitors, &driver](PixelDelta delta) -> PixelDelta {
    if (!monitors.constraints_on()) return delta;
    input::PointerDelta constrained = monitors.constrained_move(delta.dx, delta.dy);
    // A move held back entirely ends here, with neither an injection nor an overshoot correction.
    if (constrained.dx == 0 && constrained.dy == 0) return PixelDelta{};
    driver.move(constrained.dx, constrained.dy);
    monitors.correct_overshoot();
    return PixelDelta{};
  };
}

}  // namespace corvane::server::ws
