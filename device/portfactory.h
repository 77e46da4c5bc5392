#pragma once
#include "hidport.h"

#include <functional>
#include <memory>

class SimulatedMeter;

// Chooses what stands behind the HID port of every ComExchange built afterwards. main() makes
// the choice once, before the main window is built: the real meter through hidapi (the
// default), or the simulated meter with its ready-made data set (--simulated-meter). Tests make
// the same choice with a meter of their own.
namespace PortFactory {

using Factory = std::function<std::unique_ptr<HidPort>()>;

// A new port as chosen; HidapiPort unless something else was chosen.
std::unique_ptr<HidPort> create();

// Any port maker; an empty function restores the real meter.
void setFactory(Factory factory);

// Every port created from now on leads to this one meter (which outlives the ports).
void useSimulatedMeter(std::shared_ptr<SimulatedMeter> meter);

// Back to the real meter through hidapi.
void useRealMeter();

// The meter chosen by useSimulatedMeter(), or null when the real meter is used.
std::shared_ptr<SimulatedMeter> simulatedMeter();

}
