/*
 * Keeps a single static choice of port maker and simulated meter. create() calls the chosen maker
 * or falls back to HidapiPort. useSimulatedMeter stores a maker that captures the shared meter, so
 * every port leads to it, while setFactory drops any meter.
 */
#include "portfactory.h"

#include "hidapiport.h"
#include "simulatedmeter.h"

namespace {
// The one process-wide choice of the meter, made in main() before any window exists.
struct Choice
{
    PortFactory::Factory factory;
    std::shared_ptr<SimulatedMeter> meter;
};
Choice &choice()
{
    static Choice c;
    return c;
}
}

namespace PortFactory {

std::unique_ptr<HidPort> create()
{
    if (choice().factory)
        return choice().factory();
    return std::make_unique<HidapiPort>();
}

void setFactory(Factory factory)
{
    choice().factory = std::move(factory);
    choice().meter.reset();
}

void useSimulatedMeter(std::shared_ptr<SimulatedMeter> meter)
{
    choice().factory = [meter]() -> std::unique_ptr<HidPort> { return std::make_unique<SimulatedPort>(meter); };
    choice().meter = std::move(meter);
}

void useRealMeter()
{
    setFactory({});
}

std::shared_ptr<SimulatedMeter> simulatedMeter()
{
    return choice().meter;
}

}
