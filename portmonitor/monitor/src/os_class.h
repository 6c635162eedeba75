// The reduced OS class that sizes the monitor table and chooses the FILE
// output default of a new port.
#pragma once

namespace pm {

int GetMonitorOsClass();

}  // namespace pm
