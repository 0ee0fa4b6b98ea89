#pragma once

namespace orvane {

// True when the machine has a network interface other than the loopback
// that is up and has an address; without one no request is tried at all.
bool IsMachineConnected();

} // namespace orvane
