/*
 * Models the system side of the call screen. One process-wide CallSystem holds the answer policy
 * and the uuid texts of accepted calls, and every CXProvider shares it. An incoming report traces
 * its fields and decides acceptance under the lock, then hands the result to its completion
 * through callOnMainThread. An end report removes the uuid. The vrax::callkit functions convert
 * names and codes, let the device set the answer policy, and list or reset the shared state.
 */
#include "CXProvider.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/trace/Trace.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

using vrax::Trace;
using namespace vrax::callkit;

// The domain of every NSError built by the incoming-call report below.
const char* const CXErrorDomainIncomingCall = "CXErrorDomainIncomingCall";

namespace {

// Shared by all providers, so a uuid accepted through one provider is refused as a duplicate
// through any other until it is ended. The mutex guards both other fields.
struct CallSystem {
    std::mutex lock;
    IncomingCallAnswer answer;
    // By uuid text: every report looks its call up, and a burst of pushes
    // must not slow down with the calls made before it.
    std::unordered_set<std::string> activeCalls;
};

CallSystem& callSystem()
{
    // Built on first use and never deleted, so no destructor runs for it at exit.
    static auto* system = new CallSystem;
    return *system;
}

// Per thread and only ever incremented: resetForTesting leaves it alone, and a count on one thread
// is invisible on another.
thread_local unsigned long long t_incomingCallReports = 0;

struct ErrorName {
    CXErrorCodeIncomingCallError code;
    const char* name;
    const char* description;
};

// The first entry doubles as the fallback in errorName, so Unknown must stay first.
constexpr ErrorName errorNames[] = {
    { CXErrorCodeIncomingCallError::Unknown, "unknown", "The call could not be reported for an unknown reason." },
    { CXErrorCodeIncomingCallError::Unentitled, "unentitled", "The app may not report incoming calls." },
    { CXErrorCodeIncomingCallError::CallUUIDAlreadyExists, "callUUIDAlreadyExists", "A call with this UUID is already in progress." },
    { CXErrorCodeIncomingCallError::FilteredByDoNotDisturb, "filteredByDoNotDisturb", "The call was filtered by Do Not Disturb." },
    { CXErrorCodeIncomingCallError::FilteredByBlockList, "filteredByBlockList", "The caller is on the block list." },
};

// A linear search over five entries. A code outside the table, such as one cast from 9, gets the
// Unknown entry, so the NSError built from it carries code 0 and the unknown description.
const ErrorName& errorName(CXErrorCodeIncomingCallError code)
{
    for (auto& entry : errorNames) {
        if (entry.code == code)
            return entry;
    }
    return errorNames[0];
}

// Builds the trace fields for one update. A missing remote handle or caller name becomes a null
// value rather than an absent key.
ScriptValue describe(const CXCallUpdate& update)
{
    ScriptValue handle;
    if (auto remote = update.remoteHandle())
        handle = ScriptValue::dictionary({ { "type", handleTypeName(remote->type()) }, { "value", remote->value() } });
    return ScriptValue::dictionary({
        { "handle", handle },
        { "callerName", update.localizedCallerName() ? ScriptValue(*update.localizedCallerName()) : ScriptValue() },
        { "hasVideo", update.hasVideo() },
        { "supportsHolding", update.supportsHolding() },
        { "supportsDTMF", update.supportsDTMF() },
        { "supportsGrouping", update.supportsGrouping() },
        { "supportsUngrouping", update.supportsUngrouping() },
    });
}

} // namespace

// A null configuration is replaced by a default one with an empty localizedName, so the provider
// always has a configuration.
std::shared_ptr<CXProvider> CXProvider::initWithConfiguration(std::shared_ptr<CXProviderConfiguration> configuration)
{
    if (!configuration)
        configuration = std::make_shared<CXProviderConfiguration>();
    // Plain new because the constructor is private, which std::make_shared cannot reach.
    std::shared_ptr<CXProvider> provider(new CXProvider(std::move(configuration)));
    Trace::record("callKit.providerCreate", ScriptValue::dictionary({ { "localizedName", provider->m_configuration->localizedName() } }));
    return provider;
}

void CXProvider::reportNewIncomingCallWithUUID_update_completion(const std::shared_ptr<NSUUID>& uuid, const std::shared_ptr<CXCallUpdate>& update,
    std::function<void(std::shared_ptr<NSError>)> completion)
{
    assertIsMainThread();
    // Counted before any check, so even a report with a null uuid or update raises this thread's
    // count.
    ++t_incomingCallReports;
    // A null uuid gives empty text. The lookup below still runs on it, but the null check ranks
    // first.
    std::string uuidText = uuid ? uuid->UUIDString() : std::string();
    auto fields = update ? describe(*update) : ScriptValue::dictionary();
    fields.set("uuid", uuid ? ScriptValue(uuidText) : ScriptValue());
    Trace::record("callKit.reportNewIncomingCall", fields);

    std::optional<CXErrorCodeIncomingCallError> refusal;
    {
        auto& system = callSystem();
        std::lock_guard guard(system.lock);
        // The order of the checks fixes the error. A missing uuid or update gives Unknown; a known
        // uuid gives CallUUIDAlreadyExists whatever the policy; only then does a refusing policy
        // apply. Only accepted calls enter the set. Example: A is accepted and the set holds {A};
        // A again is refused with code 2; after A ends, A is accepted once more.
        bool known = system.activeCalls.contains(uuidText);
        if (!uuid || !update)
            refusal = CXErrorCodeIncomingCallError::Unknown;
        else if (known)
            refusal = CXErrorCodeIncomingCallError::CallUUIDAlreadyExists;
        else if (!system.answer.accept)
            refusal = system.answer.refusal;
        else
            system.activeCalls.insert(uuidText);
    }

    // Built outside the lock, because only the decision needs it.
    std::shared_ptr<NSError> error;
    if (refusal) {
        auto& entry = errorName(*refusal);
        error = NSError::errorWithDomain_code_userInfo(CXErrorDomainIncomingCall, static_cast<long>(entry.code), ScriptValue::dictionary({ { NSLocalizedDescriptionKey, entry.description } }));
    }
    // The answer always goes through callOnMainThread rather than being called here. The lambda
    // holds its own copies of uuidText, error and completion, so it does not depend on the
    // caller's locals.
    callOnMainThread([uuidText, error, completion = std::move(completion)] {
        // "accepted" is true exactly when no error was built.
        auto answer = ScriptValue::dictionary({ { "uuid", uuidText }, { "accepted", error == nullptr } });
        if (error)
            answer.set("error", ScriptValue::dictionary({ { "domain", error->domain() }, { "code", error->code() }, { "description", error->localizedDescription() } }));
        Trace::record("callKit.incomingCallAnswer", answer);
        // A null completion is allowed; only the trace is recorded then.
        if (completion)
            completion(error);
    });
}

// Ending a uuid that was never accepted, or is already ended, changes nothing; the trace then
// records wasActive false. A null uuid uses the empty text.
void CXProvider::reportCallWithUUID_endedAtDate_reason(const std::shared_ptr<NSUUID>& uuid, const std::shared_ptr<NSDate>& endedAt, CXCallEndedReason reason)
{
    assertIsMainThread();
    std::string uuidText = uuid ? uuid->UUIDString() : std::string();
    bool wasActive = false;
    {
        auto& system = callSystem();
        std::lock_guard guard(system.lock);
        wasActive = system.activeCalls.erase(uuidText) > 0;
    }
    Trace::record("callKit.reportCallEnded", ScriptValue::dictionary({
        { "uuid", uuid ? ScriptValue(uuidText) : ScriptValue() },
        { "reason", endedReasonName(reason) },
        { "reasonCode", static_cast<int>(reason) },
        { "endedAt", endedAt ? ScriptValue(endedAt->timeIntervalSince1970()) : ScriptValue() },
        { "wasActive", wasActive },
    }));
}

namespace vrax::callkit {

// Exact, case-sensitive match: "Number" or " number" gives nullopt.
std::optional<CXHandleType> handleTypeFromName(std::string_view name)
{
    if (name == "generic")
        return CXHandleType::Generic;
    if (name == "number")
        return CXHandleType::PhoneNumber;
    if (name == "email")
        return CXHandleType::EmailAddress;
    return std::nullopt;
}

const char* handleTypeName(CXHandleType type)
{
    switch (type) {
    case CXHandleType::Generic: return "generic";
    case CXHandleType::PhoneNumber: return "number";
    case CXHandleType::EmailAddress: return "email";
    }
    // Reached only for a value outside the enum, which is named "generic".
    return "generic";
}

// Replaces the policy for later reports only; reports already decided keep their answer.
void setIncomingCallAnswer(IncomingCallAnswer answer)
{
    auto& system = callSystem();
    std::lock_guard guard(system.lock);
    system.answer = answer;
}

// Reverse lookup over the same table as errorName, matching names exactly.
std::optional<CXErrorCodeIncomingCallError> incomingCallErrorFromName(std::string_view name)
{
    for (auto& entry : errorNames) {
        if (name == entry.name)
            return entry.code;
    }
    return std::nullopt;
}

const char* incomingCallErrorName(CXErrorCodeIncomingCallError code)
{
    return errorName(code).name;
}

const char* endedReasonName(CXCallEndedReason reason)
{
    switch (reason) {
    case CXCallEndedReason::Failed: return "failed";
    case CXCallEndedReason::RemoteEnded: return "remoteEnded";
    case CXCallEndedReason::Unanswered: return "unanswered";
    case CXCallEndedReason::AnsweredElsewhere: return "answeredElsewhere";
    case CXCallEndedReason::DeclinedElsewhere: return "declinedElsewhere";
    }
    // "?" is returned for a value outside the enum, such as a cast from 0.
    return "?";
}

// Reads only the calling thread's counter.
unsigned long long incomingCallReportsOnThisThread()
{
    return t_incomingCallReports;
}

// Copies under the lock and sorts outside it, so the lock is held briefly. Sorting gives a stable
// order that the unordered set does not.
std::vector<std::string> activeCalls()
{
    auto& system = callSystem();
    std::vector<std::string> calls;
    {
        std::lock_guard guard(system.lock);
        calls.assign(system.activeCalls.begin(), system.activeCalls.end());
    }
    std::sort(calls.begin(), calls.end());
    return calls;
}

// Restores the default policy (accept) and forgets every active call. Per-thread report counts are
// not cleared.
void resetForTesting()
{
    auto& system = callSystem();
    std::lock_guard guard(system.lock);
    system.answer = {};
    system.activeCalls.clear();
}

} // namespace vrax::callkit
