#pragma once

// The app's line to the system call screen. The system answers each
// incoming-call report later, on the main queue: it accepts the call, or
// refuses it with an error (always when the uuid is already in a call).
// Main thread only.

#include "CXCallUpdate.h"
#include "CXProviderConfiguration.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSUUID.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class CXCallEndedReason {
    Failed = 1,
    RemoteEnded = 2,
    Unanswered = 3,
    AnsweredElsewhere = 4,
    DeclinedElsewhere = 5,
};

extern const char* const CXErrorDomainIncomingCall;
enum class CXErrorCodeIncomingCallError {
    Unknown = 0,
    Unentitled = 1,
    CallUUIDAlreadyExists = 2,
    FilteredByDoNotDisturb = 3,
    FilteredByBlockList = 4,
};

class CXProvider : public NSObject {
public:
    static std::shared_ptr<CXProvider> initWithConfiguration(std::shared_ptr<CXProviderConfiguration>);

    const std::shared_ptr<CXProviderConfiguration>& configuration() const { return m_configuration; }

    // `completion` gets nullptr when the call was accepted.
    void reportNewIncomingCallWithUUID_update_completion(const std::shared_ptr<NSUUID>&, const std::shared_ptr<CXCallUpdate>&,
        std::function<void(std::shared_ptr<NSError>)> completion);
    void reportCallWithUUID_endedAtDate_reason(const std::shared_ptr<NSUUID>&, const std::shared_ptr<NSDate>& endedAt, CXCallEndedReason);

private:
    explicit CXProvider(std::shared_ptr<CXProviderConfiguration> configuration) : m_configuration(std::move(configuration)) { }

    std::shared_ptr<CXProviderConfiguration> m_configuration;
};

namespace vrax::callkit {

// The system's side, set by the device: how it answers incoming-call reports
// from now on. A uuid that is already in a call is refused whatever this says.
struct IncomingCallAnswer {
    bool accept = true;
    CXErrorCodeIncomingCallError refusal = CXErrorCodeIncomingCallError::Unknown;
};
void setIncomingCallAnswer(IncomingCallAnswer);
// "unknown", "unentitled", "callUUIDAlreadyExists", "filteredByDoNotDisturb", "filteredByBlockList".
std::optional<CXErrorCodeIncomingCallError> incomingCallErrorFromName(std::string_view);
const char* incomingCallErrorName(CXErrorCodeIncomingCallError);
const char* endedReasonName(CXCallEndedReason);

// How many incoming calls have been reported on the calling thread so far,
// accepted or not: the system checks that a VoIP push callback reported one.
unsigned long long incomingCallReportsOnThisThread();

// The uuids of the calls on the call screen, in upper-case standard form, sorted.
std::vector<std::string> activeCalls();
void resetForTesting();

} // namespace vrax::callkit
