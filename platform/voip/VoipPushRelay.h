#pragma once

// The VoIP push relay: registers the app for VoIP pushes once per process.

#include "platform/pushkit/PKPushRegistry.h"

#include <memory>

class VoipPushRelay {
public:
    // Returns at once. The first request in the process schedules, on the main
    // queue, a push registry whose delegate is the application's delegate and
    // whose one push type is VoIP; later requests register nothing.
    static void voipRegistration();

    // The registry made by registration, once it exists.
    static std::shared_ptr<PKPushRegistry> pushRegistry();

    static void resetForTesting();
};
