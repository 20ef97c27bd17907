#pragma once
// The one logger every part of pairing writes to.
#include "receiver/log.hpp"

namespace corvane::pairing {

inline log::Logger pairing_logger() { return log::get("receiver.pairing.manager"); }

}  // namespace corvane::pairing
