/*
 * SetUp clears the relay, call reporter and CallKit state, points the data directory at a fresh
 * folder, and routes the script events of both the relay and the call reporter into one locked
 * list. events() reads that list back, optionally filtered by name. Tests drive the delegate
 * through push() and updateToken(), which call it the way the push registry does, with VoIP
 * payloads and credentials. TearDown drains the main loop before resetting, and HandlerProbe
 * counts runs of a completion handler through a shared counter.
 */
#pragma once

// A test fixture for VoIP pushes: an application delegate reached by a push
// registry on the main queue, a data folder of its own, the trace captured,
// and every event the relay and the call reporter send to scripts.

#include "TestSupport.h"

#include "app/AppDelegate.h"
#include "platform/callkit/CXProvider.h"
#include "platform/callreporter/CallReporter.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/voip/VoipPushRelay.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vrax::testing {

struct SentEvent {
    std::string name;
    ScriptValue data;
};

class VoipFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        VoipPushRelay::resetForTesting();
        CallReporter::resetForTesting();
        callkit::resetForTesting();
        foundation::setDataDirectory(m_data.path().string());
        // Both callbacks capture this, so the singletons must be reset before the fixture is
        // destroyed, which TearDown does; the relay callback returns true for every event.
        VoipPushRelay::setScriptEvents({ [this](const std::string& name, const ScriptValue& data) {
            record(name, data);
            return true;
        } });
        CallReporter::setSendEvent([this](const std::string& name, const ScriptValue& data) { record(name, data); });
    }

    void TearDown() override
    {
        // Queued work runs first, so any callback still recording into m_events does so while the
        // fixture exists; then the two singletons holding lambdas that capture this are reset.
        runUntilIdle();
        VoipPushRelay::resetForTesting();
        CallReporter::resetForTesting();
    }

    void listen() { VoipPushRelay::listenersChanged(true); }

    void configureCallReporter()
    {
        auto problem = CallReporter::setUp(ScriptValue::dictionary({ { "appName", "VRAX" } }));
        // setUp returns a description of the problem when it fails, and *problem is streamed only
        // when the assertion fails.
        ASSERT_FALSE(problem) << *problem;
    }

    // completion defaults to a no-op for tests that do not watch when the push is finished.
    void push(const ScriptValue& dictionary, std::function<void()> completion = [] { })
    {
        m_delegate->pushRegistry_didReceiveIncomingPushWithPayload_forType_withCompletionHandler(m_registry,
            std::make_shared<PKPushPayload>(dictionary, PKPushTypeVoIP), PKPushTypeVoIP, std::move(completion));
    }

    void updateToken(std::vector<std::uint8_t> bytes)
    {
        m_delegate->pushRegistry_didUpdatePushCredentials_forType(m_registry, std::make_shared<PKPushCredentials>(std::move(bytes), PKPushTypeVoIP), PKPushTypeVoIP);
    }

    // Returns copies taken under the lock because record may run on other threads; an empty name
    // returns every event in the order it was sent.
    std::vector<SentEvent> events(const std::string& name = {}) const
    {
        std::lock_guard guard(m_eventsLock);
        std::vector<SentEvent> result;
        for (auto& event : m_events) {
            if (name.empty() || event.name == name)
                result.push_back(event);
        }
        return result;
    }

    static ScriptValue startCall(const std::string& uuid)
    {
        return ScriptValue::dictionary({ { "uuid", uuid }, { "handle", "0812345678" }, { "callerName", "Somchai" }, { "typeCall", "startCall" } });
    }
    static ScriptValue endCall(const std::string& uuid)
    {
        return ScriptValue::dictionary({ { "uuid", uuid }, { "typeCall", "endCall" } });
    }

    // The same uuid in lower and in upper case, for tests that compare the two spellings.
    static constexpr const char* uuid = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";
    static constexpr const char* uuidUpper = "6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B";

    // Members are built in declaration order, so capturing starts before the folder, delegate and
    // registry exist and stops only after they are destroyed.
    TraceCapture m_trace;
    TemporaryFolder m_data;
    std::shared_ptr<AppDelegate> m_delegate = std::make_shared<AppDelegate>();
    std::shared_ptr<PKPushRegistry> m_registry = PKPushRegistry::initWithQueue(DispatchQueue::main());

private:
    void record(const std::string& name, const ScriptValue& data)
    {
        std::lock_guard guard(m_eventsLock);
        m_events.push_back({ name, data });
    }

    mutable std::mutex m_eventsLock;
    std::vector<SentEvent> m_events;
};

// Counts the runs of a completion handler and tells when every copy is gone.
class HandlerProbe {
public:
    std::function<void()> handler()
    {
        // Each copy of the handler holds the shared counter, so use_count counts the probe plus
        // every live copy.
        return [runs = m_runs] { ++*runs; };
    }
    int runs() const { return *m_runs; }
    // Whether anyone still holds a copy of the handler.
    bool isHeld() const { return m_runs.use_count() > 1; }

private:
    // Atomic, so a handler run on another thread is counted without a data race with runs().
    std::shared_ptr<std::atomic<int>> m_runs = std::make_shared<std::atomic<int>>(0);
};

} // namespace vrax::testing
