/*
 * Gives NSDate::date its value from a test clock when one is set, and otherwise from the dispatch
 * layer's wall clock as fractional seconds since the epoch. The test clock lives in a leaked,
 * mutex-guarded holder, so any thread may set or read it.
 */
#include "NSDate.h"

#include "platform/dispatch/DispatchQueue.h"

#include <chrono>
#include <mutex>

namespace {

struct Clock {
    std::mutex lock;
    std::function<double()> now;
};

// Leaked: dates may be taken while the process exits.
Clock& testClock()
{
    static auto* clock = new Clock;
    return *clock;
}

} // namespace

std::shared_ptr<NSDate> NSDate::date()
{
    {
        auto& clock = testClock();
        std::lock_guard guard(clock.lock);
        if (clock.now)
            return std::make_shared<NSDate>(clock.now());
    }
    auto sinceEpoch = vrax::dispatch::wallClockNow().time_since_epoch();
    return std::make_shared<NSDate>(std::chrono::duration<double>(sinceEpoch).count());
}

void NSDate::setClockForTesting(std::function<double()> secondsSince1970)
{
    auto& clock = testClock();
    std::lock_guard guard(clock.lock);
    clock.now = std::move(secondsSince1970);
}
