#pragma once

// Starts a bridge on a bundle written by the test, and reads back what the
// scripts logged.

#include "platform/foundation/NSURL.h"
#include "platform/script/ScriptBridge.h"
#include "platform/script/ScriptRuntime.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <deque>

// Readable values in failure messages.
inline void PrintTo(const ScriptValue& value, std::ostream* out)
{
    *out << value.toJSON();
}

namespace vrax::testing {

class BundleDelegate : public ScriptBridgeDelegate {
public:
    explicit BundleDelegate(std::shared_ptr<NSURL> url) : m_url(std::move(url)) { }
    std::shared_ptr<NSURL> sourceURLForBridge(const std::shared_ptr<ScriptBridge>&) override { return m_url; }

private:
    std::shared_ptr<NSURL> m_url;
};

class ScriptBridgeTest : public ::testing::Test {
protected:
    std::shared_ptr<ScriptBridge> start(const std::string& bundle)
    {
        auto path = m_folder / "main.jsbundle";
        writeFile(path, bundle);
        m_delegate = std::make_shared<BundleDelegate>(NSURL::fileURLWithPath(path.string()));
        return ScriptBridge::initWithDelegate_launchOptions(m_delegate, {});
    }

    // Runs scripts on the bridge's script thread, after the bundle.
    void evaluate(const std::shared_ptr<ScriptBridge>& bridge, const std::string& source)
    {
        bridge->runAfterBundle([source](script::ScriptRuntime& runtime) {
            if (auto error = runtime.evaluate(source, "test"))
                ADD_FAILURE() << "script threw: " << *error;
        });
    }

    void settle() { ASSERT_TRUE(runUntilIdle()); }

    // The `message` and `details` of every script.log line.
    std::vector<std::string> logged() const
    {
        std::vector<std::string> messages;
        for (auto& line : m_trace.ofKind("script.log"))
            messages.push_back(line["message"].asString());
        return messages;
    }
    // The details of the first script.log line with that message, or nullptr.
    // The answer stays good for the whole test.
    const ScriptValue* details(const std::string& message) const
    {
        for (auto& line : m_trace.ofKind("script.log")) {
            if (line["message"] == ScriptValue(message) && line.find("details"))
                return &m_kept.emplace_back(line["details"]);
        }
        return nullptr;
    }
    long seqOf(const std::string& kind, const std::string& field, const ScriptValue& value) const
    {
        for (auto& line : m_trace.all()) {
            if (line["kind"] == ScriptValue(kind) && line[field] == value)
                return static_cast<long>(line["seq"].asUnsignedInteger());
        }
        return -1;
    }

    TraceCapture m_trace;
    TemporaryFolder m_folder;
    std::shared_ptr<BundleDelegate> m_delegate;
    mutable std::deque<ScriptValue> m_kept;
};

} // namespace vrax::testing
