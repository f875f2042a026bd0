/*
 * Connects script calls to the CXProvider layer. setUp checks the options, fills in defaults,
 * writes them as JSON to the data folder and builds a provider; start and reportNewIncomingCall
 * build one from that file when none exists yet. An incoming report passes a CXCallUpdate to the
 * provider. When the provider's completion runs, it sends the displayed-call event with the
 * script's own values plus any error, then runs the caller's completion. Only the event sender is
 * locked, because setBridge may set it off the main thread.
 */
#include "CallReporter.h"

#include "platform/callkit/CXProvider.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/script/ScriptBridge.h"
#include "platform/trace/Trace.h"

#include <cmath>
#include <filesystem>
#include <mutex>
#include <variant>

using vrax::Trace;

VRAX_LOAD_MODULE(CallReporter)

namespace {

// One provider at a time; makeProvider replaces it. The sender may be null, and events are then
// dropped.
struct ReporterState {
    std::shared_ptr<CXProvider> provider;
    std::function<void(const std::string&, const ScriptValue&)> sendEvent;
};

// Main thread only, apart from the event sender, which the script runtime sets.
ReporterState& state()
{
    // Built on first use and never deleted.
    static auto* s = new ReporterState;
    return *s;
}
// Guards only the sender, the one field that is written off the main thread.
std::mutex& sendLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

// Traces a request dropped before it reached the provider; an absent uuid is recorded as null.
void notReported(const char* call, const std::optional<ScriptValue>& uuid, const char* why)
{
    Trace::record("callReporter.notReported", ScriptValue::dictionary({ { "call", call }, { "uuid", uuid.value_or(ScriptValue()) }, { "why", why } }));
}

// Absent or non-string values give nullptr without parsing; callers treat any null result as "not
// a UUID".
std::shared_ptr<NSUUID> parseUUID(const std::optional<ScriptValue>& uuid)
{
    if (!uuid || !uuid->isString())
        return nullptr;
    return NSUUID::initWithUUIDString(uuid->asString());
}

// The set-up options, checked and with every default filled in; or what is wrong.
std::variant<ScriptValue, std::string> checkedConfiguration(const ScriptValue& options)
{
    // Unknown keys are rejected before anything else is checked, so {appname:"X"} fails with
    // unknown set-up option "appname" rather than with the missing-appName message.
    if (!options.isDictionary())
        return std::string("the set-up options must be an object");
    for (auto& [key, value] : options.asDictionary()) {
        if (key != "appName" && key != "supportsVideo" && key != "includesCallsInRecents" && key != "maximumCallGroups"
            && key != "maximumCallsPerCallGroup" && key != "handleTypes")
            return "unknown set-up option \"" + key + "\"";
    }
    auto* appName = options.find("appName");
    if (!appName || !appName->isString() || appName->asString().empty())
        return std::string("\"appName\" must be a non-empty text");
    // The result is rebuilt key by key, so the stored JSON always holds all six keys, filled in or
    // given.
    ScriptValue result = ScriptValue::dictionary({ { "appName", *appName } });

    for (auto* key : { "supportsVideo", "includesCallsInRecents" }) {
        auto* value = options.find(key);
        if (value && !value->isBoolean())
            return "\"" + std::string(key) + "\" must be true or false";
        // Absent flags default to false for supportsVideo and true for includesCallsInRecents.
        result.set(key, value ? *value : ScriptValue(std::string_view(key) == "includesCallsInRecents"));
    }
    for (auto* key : { "maximumCallGroups", "maximumCallsPerCallGroup" }) {
        auto* value = options.find(key);
        if (!value) {
            result.set(key, std::string_view(key) == "maximumCallGroups" ? 2u : 5u);
            continue;
        }
        // A non-number becomes 0, which fails the range check; so do fractions and NaN. Examples:
        // 2.5 fails because floor gives 2; 100 passes; 0 and "3" fail.
        double number = value->isNumber() ? value->asDouble() : 0;
        if (number != std::floor(number) || number < 1 || number > 100)
            return "\"" + std::string(key) + "\" must be a whole number from 1 to 100";
        // The range check above keeps this cast exact.
        result.set(key, static_cast<unsigned>(number));
    }
    // Duplicates are kept here; providerConfiguration's set collapses them.
    ScriptValue::Array handleTypes;
    if (auto* value = options.find("handleTypes")) {
        if (!value->isArray() || value->asArray().empty())
            return std::string("\"handleTypes\" must be a non-empty list of \"generic\", \"number\" or \"email\"");
        for (auto& type : value->asArray()) {
            if (!type.isString() || !vrax::callkit::handleTypeFromName(type.asString()))
                return std::string("\"handleTypes\" must be a non-empty list of \"generic\", \"number\" or \"email\"");
            handleTypes.push_back(type);
        }
    } else {
        // Without the key, the list is just "generic".
        handleTypes.push_back("generic");
    }
    result.set("handleTypes", std::move(handleTypes));
    return result;
}

// Expects output of checkedConfiguration. The asString calls and the dereference of
// handleTypeFromName rely on that check having passed.
std::shared_ptr<CXProviderConfiguration> providerConfiguration(const ScriptValue& checked)
{
    auto configuration = std::make_shared<CXProviderConfiguration>(checked["appName"].asString());
    configuration->setSupportsVideo(checked["supportsVideo"].asBoolean());
    configuration->setIncludesCallsInRecents(checked["includesCallsInRecents"].asBoolean());
    configuration->setMaximumCallGroups(static_cast<unsigned>(checked["maximumCallGroups"].asUnsignedInteger()));
    configuration->setMaximumCallsPerCallGroup(static_cast<unsigned>(checked["maximumCallsPerCallGroup"].asUnsignedInteger()));
    std::set<CXHandleType> types;
    for (auto& type : checked["handleTypes"].asArray())
        types.insert(*vrax::callkit::handleTypeFromName(type.asString()));
    configuration->setSupportedHandleTypes(std::move(types));
    return configuration;
}

// The stored configuration, or nullptr when there is none or it cannot be read.
std::shared_ptr<CXProviderConfiguration> storedConfiguration()
{
    // No data folder means no stored configuration.
    auto path = CallReporter::configurationPath();
    if (path.empty())
        return nullptr;
    auto data = NSData::dataWithContentsOfFile(path);
    if (!data)
        return nullptr;
    try {
        // The file goes through the same checks as a fresh set-up, so an edited file with one bad
        // value is rejected whole rather than partly applied.
        auto checked = checkedConfiguration(ScriptValue::fromJSON(std::string_view(reinterpret_cast<const char*>(data->bytes()), data->length())));
        if (auto* configuration = std::get_if<ScriptValue>(&checked))
            return providerConfiguration(*configuration);
    } catch (const ScriptValue::ParseError&) {
    }
    // Reached on a parse error or a failed check. A missing file returned earlier, without a
    // trace.
    Trace::record("callReporter.configurationUnreadable", ScriptValue::dictionary({ { "path", path } }));
    return nullptr;
}

// Whether the file at `path` holds exactly `text`.
bool isStored(const std::string& path, const std::string& text)
{
    auto data = NSData::dataWithContentsOfFile(path);
    // A byte-for-byte comparison: the same settings with different spacing or key order count as
    // not stored.
    return data && std::string_view(reinterpret_cast<const char*>(data->bytes()), data->length()) == text;
}

// Replaces any earlier provider. Active calls live in CallSystem, so a call accepted through the
// old provider can still be ended through the new one.
std::shared_ptr<CXProvider> makeProvider(std::shared_ptr<CXProviderConfiguration> configuration)
{
    auto provider = CXProvider::initWithConfiguration(std::move(configuration));
    state().provider = provider;
    return provider;
}

// The sender is copied under the lock and called outside it, so a sender that calls setSendEvent
// does not try to take the same mutex again.
void sendEvent(const std::string& name, const ScriptValue& data)
{
    std::function<void(const std::string&, const ScriptValue&)> send;
    {
        std::lock_guard guard(sendLock());
        send = state().sendEvent;
    }
    if (send)
        send(name, data);
}

ScriptValue textOrEmpty(const std::optional<ScriptValue>& value)
{
    // Absent or non-string becomes "", whereas the handle below becomes null.
    return value && value->isString() ? *value : ScriptValue("");
}

// 6 maps to RemoteEnded just as 2 does, so ending with 6 is traced as "remoteEnded" with
// reasonCode 2. Zero, negative numbers and numbers above 6 give nullopt.
std::optional<CXCallEndedReason> endedReason(long long number)
{
    switch (number) {
    case 1: return CXCallEndedReason::Failed;
    case 2: return CXCallEndedReason::RemoteEnded;
    case 3: return CXCallEndedReason::Unanswered;
    case 4: return CXCallEndedReason::AnsweredElsewhere;
    case 5: return CXCallEndedReason::DeclinedElsewhere;
    case 6: return CXCallEndedReason::RemoteEnded;
    default: return std::nullopt;
    }
}

} // namespace

void CallReporter::reportNewIncomingCall(IncomingCall call)
{
    assertIsMainThread();
    auto uuid = parseUUID(call.uuid);
    // On this return, and on the not-set-up return below, neither the completion nor the
    // displayed-call event runs.
    if (!uuid) {
        notReported("incoming", call.uuid, "the uuid is not a UUID");
        return;
    }
    auto provider = state().provider;
    // Unlike endCall, an incoming report builds the provider from the stored file when start found
    // none earlier.
    if (!provider) {
        auto configuration = storedConfiguration();
        if (!configuration) {
            notReported("incoming", call.uuid, "not set up");
            return;
        }
        provider = makeProvider(std::move(configuration));
    }

    auto update = std::make_shared<CXCallUpdate>();
    if (call.handle && call.handle->isString()) {
        // Unknown handleType text falls back to Generic. The type is not checked against the
        // configuration's supported types.
        auto type = vrax::callkit::handleTypeFromName(call.handleType).value_or(CXHandleType::Generic);
        update->setRemoteHandle(CXHandle::initWithType_value(type, call.handle->asString()));
    }
    if (call.callerName && call.callerName->isString())
        update->setLocalizedCallerName(call.callerName->asString());
    update->setSupportsHolding(call.supportsHolding);
    update->setSupportsDTMF(call.supportsDTMF);
    update->setSupportsGrouping(call.supportsGrouping);
    update->setSupportsUngrouping(call.supportsUngrouping);
    update->setHasVideo(call.hasVideo);

    // The event carries the script's own values, so the uuid keeps the caller's spelling rather
    // than a parsed form.
    auto echo = ScriptValue::dictionary({
        { "uuid", *call.uuid },
        { "handle", call.handle && call.handle->isString() ? *call.handle : ScriptValue() },
        { "callerName", textOrEmpty(call.callerName) },
        { "hasVideo", call.hasVideo },
        { "supportsHolding", call.supportsHolding },
        { "supportsDTMF", call.supportsDTMF },
        { "supportsGrouping", call.supportsGrouping },
        { "supportsUngrouping", call.supportsUngrouping },
        { "fromPushKit", call.fromPushKit },
        { "payload", call.payload ? *call.payload : ScriptValue("") },
    });
    provider->reportNewIncomingCallWithUUID_update_completion(uuid, update,
        [echo = std::move(echo), completion = std::move(call.completion)](std::shared_ptr<NSError> error) mutable {
            if (error) {
                echo.set("error", error->localizedDescription());
                echo.set("errorCode", error->code());
            }
            // The event goes out before the caller's completion runs, whether the call was
            // accepted or refused.
            sendEvent(displayedCallEvent, echo);
            if (completion)
                completion();
        });
}

void CallReporter::endCall(const std::optional<ScriptValue>& uuid, long long reason)
{
    assertIsMainThread();
    // The reason is checked before the uuid, so a bad reason is what gets traced when both are
    // wrong.
    auto endReason = endedReason(reason);
    if (!endReason) {
        notReported("end", uuid, "no such end reason");
        return;
    }
    auto parsed = parseUUID(uuid);
    if (!parsed) {
        notReported("end", uuid, "the uuid is not a UUID");
        return;
    }
    auto provider = state().provider;
    if (!provider) {
        notReported("end", uuid, "not set up");
        return;
    }
    provider->reportCallWithUUID_endedAtDate_reason(parsed, NSDate::date(), *endReason);
}

std::optional<std::string> CallReporter::setUp(const ScriptValue& options)
{
    assertIsMainThread();
    // Any problem returns before the file or the provider is touched.
    auto checked = checkedConfiguration(options);
    if (auto* problem = std::get_if<std::string>(&checked))
        return *problem;
    auto& configuration = std::get<ScriptValue>(checked);
    auto path = configurationPath();
    if (path.empty())
        return "cannot store the configuration in the app's data folder";
    auto text = configuration.toJSON();
    // The bundle sets the reporter up at every launch, nearly always as an
    // earlier run did: a set-up already stored costs no write and no sync.
    bool stored = isStored(path, text);
    if (!stored) {
        // A failure to create the folder is ignored here and surfaces as a failed write below.
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        // Atomically, so that a later run reads the old set-up or the new one, never a part.
        if (!NSData(std::vector<std::uint8_t>(text.begin(), text.end())).writeToFile_atomically(path, true))
            return "cannot store the configuration in the app's data folder";
    }
    Trace::record("callReporter.setUp", ScriptValue::dictionary({ { "configuration", configuration }, { "written", !stored } }));
    // The provider is rebuilt even when the file was unchanged, which replaces any existing one.
    makeProvider(providerConfiguration(configuration));
    return std::nullopt;
}

void CallReporter::start()
{
    assertIsMainThread();
    // Returns early so that a provider from setUp is not swapped for one built from the file.
    if (state().provider)
        return;
    if (auto configuration = storedConfiguration())
        makeProvider(std::move(configuration));
}

// May run on any thread, hence the lock.
void CallReporter::setSendEvent(std::function<void(const std::string&, const ScriptValue&)> send)
{
    std::lock_guard guard(sendLock());
    state().sendEvent = std::move(send);
}

void CallReporter::load()
{
    vrax::script::registerModule<CallReporter>();
}

void CallReporter::setBridge(const std::weak_ptr<ScriptBridge>& weakBridge)
{
    // Holds the bridge weakly; once it is gone, events are dropped silently.
    setSendEvent([weakBridge](const std::string& name, const ScriptValue& data) {
        if (auto bridge = weakBridge.lock())
            bridge->sendEvent(name, data);
    });
    // start asserts the main thread, so when setBridge runs elsewhere the call is moved to the
    // main thread.
    if (isMainThread())
        start();
    else
        callOnMainThread([] { start(); });
}

void CallReporter::setUp_resolver_rejecter(ScriptValue options, ResolveCallback resolve, RejectCallback reject)
{
    if (auto problem = setUp(options)) {
        // Rejects with a null error object; only the code and message tell the script what failed.
        reject("E_CALL_SETUP", *problem, nullptr);
        return;
    }
    resolve(true);
}

std::string CallReporter::configurationPath()
{
    auto folder = vrax::foundation::dataDirectory();
    if (folder.empty())
        return {};
    // Gives <data folder>/CallReporter/configuration.json; an empty folder gives an empty path.
    return stringByAppendingPathComponent(stringByAppendingPathComponent(folder, "CallReporter"), "configuration.json");
}

std::shared_ptr<CXProvider> CallReporter::providerForTesting()
{
    return state().provider;
}

// Clears the provider and the sender only; the stored file and the shared call state stay.
void CallReporter::resetForTesting()
{
    state().provider = nullptr;
    setSendEvent(nullptr);
}
