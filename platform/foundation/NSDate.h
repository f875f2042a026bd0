#pragma once

// A moment in time, as seconds since 1 January 1970 00:00 UTC.

#include "NSObject.h"

#include <functional>
#include <memory>

class NSDate : public NSObject {
public:
    explicit NSDate(double secondsSince1970) : m_secondsSince1970(secondsSince1970) { }

    // Now, by the process's clock (see vrax::dispatch::ClockMode), or the clock a test set.
    static std::shared_ptr<NSDate> date();
    static std::shared_ptr<NSDate> dateWithTimeIntervalSince1970(double seconds) { return std::make_shared<NSDate>(seconds); }

    double timeIntervalSince1970() const { return m_secondsSince1970; }

    // Replaces the clock that `date()` reads; an empty function restores the
    // system clock. Safe from any thread.
    static void setClockForTesting(std::function<double()> secondsSince1970);

private:
    double m_secondsSince1970;
};
