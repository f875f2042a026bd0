// What the host does with values and modules that misbehave: odd strings,
// unprintable thrown values, arguments too large to convert, modules whose
// set-up fails, observers that throw.

#include "ScriptBridgeFixture.h"
#include "ScriptTestModules.h"

#include "platform/script/ScriptRootView.h"
#include "platform/trace/Trace.h"

#include <limits>
#include <stdexcept>

namespace vrax::testing {
namespace {

using HostFaultTest = ScriptBridgeTest;

const std::string replacement = "\xEF\xBF\xBD"; // U+FFFD in UTF-8

// Lone UTF-16 surrogates in values, keys, event names and log text each become one replacement
// character, and the text on both sides is kept.
TEST_F(HostFaultTest, ALoneSurrogateBecomesAReplacementCharacterAndTheRestOfTheTextIsKept)
{
    auto bridge = start(R"(
        vrax.modules.ScriptTestModule.echo({ text: "a\uD800b", ["k\uDC00ey"]: 1, ["k\uDFFFey"]: 2, emoji: "x😀y", swapped: "\uDE00\uD83D" });
        vrax.on("url\uD800", body => vrax.log("heard", body));
        console.log("log\uDBFFend");
    )");
    settle();
    auto runs = m_trace.ofKind("test.module");
    ASSERT_EQ(runs.size(), 1u);
    // Both keys arrive, each whole, where the old conversion cut them to "k" and one replaced the other.
    EXPECT_EQ(runs[0]["value"], ScriptValue::dictionary({
                                    { "text", "a" + replacement + "b" },
                                    { "k" + replacement + "ey", 2u },
                                    { "emoji", "x😀y" },
                                    { "swapped", replacement + replacement },
                                }));
    EXPECT_EQ(m_trace.ofKind("script.log")[0]["message"], ScriptValue("log" + replacement + "end"));
    // The listener was registered under the converted name, so plain "url" has no listener but
    // "url" plus a replacement character reaches it and returns 1.
    EXPECT_FALSE(bridge->hasListeners("url"));
    EXPECT_EQ(bridge->sendEvent("url" + replacement, "x"), 1u);
    settle();
    EXPECT_NE(details("heard"), nullptr);
}

// Thrown values that have no string form, or whose string form throws.
struct UnprintableThrow {
    const char* name;
    const char* statement;
};
// Each statement throws a value whose text form is missing or throws while being read.
constexpr UnprintableThrow unprintableThrows[] = {
    { "ObjectWithoutPrototype", "throw Object.create(null)" },
    { "ToStringThatThrows", "throw { toString() { throw new Error(\"no text\"); } }" },
    { "LineGetterThatThrows", "throw Object.defineProperty(new Error(\"x\"), \"line\", { get() { throw 1; } })" },
};

class UnprintableThrowTest : public ScriptBridgeTest, public ::testing::WithParamInterface<UnprintableThrow> { };

// The throwing listener still counts as delivered, so event.deliver reports 2, and its
// script.error carries some non-empty message despite the unprintable value.
TEST_P(UnprintableThrowTest, AListenerThatThrowsItIsTracedAndLaterListenersStillRun)
{
    auto bridge = start(std::string(R"(
        vrax.on("boom", () => { )") + GetParam().statement + R"(; });
        vrax.on("boom", body => vrax.log("after", body));
    )");
    settle();
    EXPECT_EQ(bridge->sendEvent("boom", "x"), 2u);
    settle();
    EXPECT_EQ(logged(), std::vector<std::string> { "after" });
    auto errors = m_trace.ofKind("script.error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["name"], ScriptValue("boom"));
    EXPECT_FALSE(errors[0]["message"].asString().empty());
    auto delivered = m_trace.ofKind("event.deliver");
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0]["delivered"], ScriptValue(2u));
}

TEST_P(UnprintableThrowTest, AComponentThatThrowsItIsAComponentError)
{
    auto bridge = start(std::string(R"(vrax.registerComponent("VRAX", () => { )") + GetParam().statement + "; });");
    // The root view runs the "VRAX" component; `view` stays alive to the end of the test.
    auto view = ScriptRootView::initWithBridge_moduleName_initialProperties(bridge, "VRAX", {});
    settle();
    auto errors = m_trace.ofKind("component.error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0]["message"].asString().find("the component threw"), std::string::npos);
    // The bridge must keep running scripts after the component error.
    evaluate(bridge, R"(vrax.log("alive");)");
    settle();
    EXPECT_EQ(logged().back(), "alive");
}

INSTANTIATE_TEST_SUITE_P(Values, UnprintableThrowTest, ::testing::ValuesIn(unprintableThrows), caseName);

// Arguments whose conversion would take unbounded time or memory are refused.
struct HugeArgument {
    const char* expression;
    const char* name;
};

class HugeArgumentTest : public ScriptBridgeTest, public ::testing::WithParamInterface<HugeArgument> { };

// The argument is refused before the module runs: the promise rejects with E_INVALID_ARGUMENTS and
// a message naming the module, method and argument, and no test.module line appears.
TEST_P(HugeArgumentTest, IsRefusedWithInvalidArgumentsAndTheModuleIsNotCalled)
{
    auto bridge = start(std::string("const value = ") + GetParam().expression + R"(;
        vrax.modules.ScriptTestModule.echo(value).then(() => vrax.log("resolved"), e => vrax.log("failed", { code: e.code, message: e.message }));
    )");
    settle();
    ASSERT_NE(details("failed"), nullptr);
    EXPECT_EQ((*details("failed"))["code"], ScriptValue("E_INVALID_ARGUMENTS"));
    auto message = (*details("failed"))["message"].asString();
    EXPECT_EQ(message.rfind("ScriptTestModule.echo: argument 1: the value holds more than 100000 values", 0), 0u) << message;
    EXPECT_TRUE(m_trace.ofKind("test.module").empty());
}

// The limit in the message is 100000. LongArray and WideObject hold 100001 elements or keys, just
// over it; SparseArray has a length of 2^32-1; SharedTree has few distinct objects but is still
// refused, so the count is of values reached during conversion, not of distinct objects.
INSTANTIATE_TEST_SUITE_P(Values, HugeArgumentTest,
    ::testing::Values(
        // 2^23 paths through 23 objects.
        HugeArgument { "(() => { let o = { x: 1 }; for (let i = 0; i < 22; i++) o = { a: o, b: o }; return o; })()", "SharedTree" },
        HugeArgument { "(() => { const a = []; a.length = 2 ** 32 - 1; return a; })()", "SparseArray" },
        HugeArgument { "{ list: new Array(100001).fill(0) }", "LongArray" },
        HugeArgument { "(() => { const o = {}; for (let i = 0; i < 100001; i++) o[\"k\" + i] = i; return o; })()", "WideObject" }),
    [](auto& info) { return std::string(info.param.name); });

// Values just under the limit cross: 90000 elements fit under 100000.
TEST_F(HostFaultTest, LargeButBoundedArgumentsAndNegativeZeroCrossIntact)
{
    auto bridge = start(R"(
        const m = vrax.modules.ScriptTestModule;
        m.echo({ list: new Array(90000).fill(1), zero: -0 }).then(v => vrax.log("back", { length: v.list.length, negativeZero: Object.is(v.zero, -0) }));
        m.counts(2 ** 62, -(2 ** 31), 2 ** 31 - 1);
        m.note(true, -(2 ** 63));
    )");
    settle();
    ASSERT_NE(details("back"), nullptr);
    EXPECT_EQ(*details("back"), ScriptValue::dictionary({ { "length", 90000u }, { "negativeZero", true } }));
    auto runs = m_trace.ofKind("test.module");
    ASSERT_EQ(runs.size(), 3u);
    // -0 stays a Double rather than becoming the integer 0, which is how it can come back as -0.
    EXPECT_EQ(runs[0]["value"]["zero"].type(), ScriptValue::Type::Double);
    // 2^62 is 4611686018427387904 and the 32-bit bounds are -2147483648 and 2147483647; each must
    // arrive exact.
    EXPECT_EQ(runs[1]["value"], ScriptValue::array({ 4611686018427387904ll, -2147483648ll, 2147483647 }));
    // -(2^63) arrives as the smallest long long, without overflow.
    EXPECT_EQ(runs[2]["value"]["count"], ScriptValue(std::numeric_limits<long long>::min()));
}

// Modules whose set-up fails, each registered only by the test that wants it.
enum class FailAt { Constructor, SetBridge, MethodQueue };
// The stage at which FailingSetUpModule throws; a global, so each test sets it before registering
// the module.
FailAt failAt = FailAt::Constructor;

// Throws at exactly one set-up stage, chosen by failAt: the constructor, setBridge, or
// methodQueue.
class FailingSetUpModule : public NSObject, public ScriptModule {
public:
    static std::string moduleName() { return "FailingSetUp"; }
    static bool requiresMainQueueSetup() { return false; }
    FailingSetUpModule()
    {
        if (failAt == FailAt::Constructor)
            throw std::runtime_error("no camera here");
    }
    void setBridge(const std::weak_ptr<ScriptBridge>&) override
    {
        if (failAt == FailAt::SetBridge)
            throw 42; // not a std::exception
    }
    std::shared_ptr<DispatchQueue> methodQueue() override
    {
        if (failAt == FailAt::MethodQueue)
            throw std::logic_error("no queue");
        // When not failing it returns nullptr.
        return nullptr;
    }

    // open takes a resolver and rejecter and close does not, so the test sees a failed set-up both
    // as a rejected promise and as a thrown call.
    VRAX_EXPORT_METHOD(0, "", "open:(id)value resolver:(ResolveCallback)resolve rejecter:(RejectCallback)reject", false, open_resolver_rejecter)
    void open_resolver_rejecter(ScriptValue, ResolveCallback resolve, RejectCallback) { resolve("opened"); }
    VRAX_EXPORT_METHOD(1, "", "close:(id)value", false, close)
    void close(ScriptValue) { }
};

struct SetUpFailure {
    FailAt at;
    const char* expected;
    const char* name;
};

class SetUpFailureTest : public ScriptBridgeTest, public ::testing::WithParamInterface<SetUpFailure> { };

// Whatever the stage, both calls fail with E_NATIVE_EXCEPTION and a message that starts with
// "FailingSetUp." and contains the stage's text; for the int thrown by setBridge that text is "not
// a std::exception".
TEST_P(SetUpFailureTest, RejectsOrThrowsWithNativeExceptionAndIsTraced)
{
    failAt = GetParam().at;
    script::registerModule<FailingSetUpModule>();
    auto bridge = start(R"(
        const m = vrax.modules.FailingSetUp;
        m.open(1).then(v => vrax.log("opened"), e => vrax.log("rejected", { code: e.code, message: e.message }));
        try {
            m.close(1);
            vrax.log("closed");
        } catch (e) {
            vrax.log("threw", { code: e.code, message: e.message });
        }
    )");
    settle();
    ASSERT_EQ(bridge->loadState(), ScriptBridge::LoadState::Loaded) << bridge->loadError();
    for (const char* outcome : { "rejected", "threw" }) {
        ASSERT_NE(details(outcome), nullptr) << outcome;
        EXPECT_EQ((*details(outcome))["code"], ScriptValue("E_NATIVE_EXCEPTION"));
        auto message = (*details(outcome))["message"].asString();
        EXPECT_NE(message.find(GetParam().expected), std::string::npos) << message;
        EXPECT_EQ(message.rfind("FailingSetUp.", 0), 0u) << message;
    }
    auto errors = m_trace.ofKind("module.setupError");
    // The test expects two module.setupError lines for the two calls, and the module never becomes
    // reachable through moduleForName.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0]["module"], ScriptValue("FailingSetUp"));
    EXPECT_EQ(bridge->moduleForName("FailingSetUp"), nullptr);
    // The other modules still work.
    evaluate(bridge, R"(vrax.modules.ScriptTestModule.echo("ok").then(v => vrax.log("echoed", v));)");
    settle();
    EXPECT_NE(details("echoed"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Stages, SetUpFailureTest,
    ::testing::Values(SetUpFailure { FailAt::Constructor, "no camera here", "Constructor" },
        SetUpFailure { FailAt::SetBridge, "not a std::exception", "SetBridge" },
        SetUpFailure { FailAt::MethodQueue, "no queue", "MethodQueue" }),
    [](auto& info) { return std::string(info.param.name); });

// Set up on the main queue, with a constructor that throws a C string rather than an exception
// object.
class FailingMainQueueModule : public NSObject, public ScriptModule {
public:
    static std::string moduleName() { return "FailingMain"; }
    static bool requiresMainQueueSetup() { return true; }
    FailingMainQueueModule() { throw "a C string"; }
};

// The failed main-queue set-up is traced once, and the bundle still runs.
TEST_F(HostFaultTest, AModuleSetUpOnTheMainThreadThatFailsIsTracedAndTheBridgeRuns)
{
    script::registerModule<FailingMainQueueModule>();
    auto bridge = start(R"(vrax.log("ran");)");
    settle();
    EXPECT_EQ(logged(), std::vector<std::string> { "ran" });
    auto errors = m_trace.ofKind("module.setupError");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["module"], ScriptValue("FailingMain"));
}

class ThrowingMethodsModule : public NSObject, public ScriptModule {
public:
    static std::string moduleName() { return "ThrowingMethods"; }
    static bool requiresMainQueueSetup() { return false; }
    // Both methods throw the int 7; `later` reports through a promise, while `now` is called
    // inside try/catch in the script and is expected to throw there.
    VRAX_EXPORT_METHOD(0, "", "later:(id)value resolver:(ResolveCallback)resolve rejecter:(RejectCallback)reject", false, later_resolver_rejecter)
    void later_resolver_rejecter(ScriptValue, ResolveCallback, RejectCallback) { throw 7; }
    VRAX_EXPORT_METHOD(1, "", "now:(id)value", true, now)
    ScriptValue now(ScriptValue) { throw 7; }
};

TEST_F(HostFaultTest, MethodsThrowingValuesThatAreNoStdExceptionRejectOrThrow)
{
    script::registerModule<ThrowingMethodsModule>();
    auto bridge = start(R"(
        const m = vrax.modules.ThrowingMethods;
        m.later(1).catch(e => vrax.log("rejected", e.code));
        try { m.now(1); } catch (e) { vrax.log("threw", e.code); }
    )");
    settle();
    ASSERT_NE(details("rejected"), nullptr);
    EXPECT_EQ(*details("rejected"), ScriptValue("E_NATIVE_EXCEPTION"));
    ASSERT_NE(details("threw"), nullptr);
    EXPECT_EQ(*details("threw"), ScriptValue("E_NATIVE_EXCEPTION"));
    // Each throw is also traced as one module.exception, two in all.
    EXPECT_EQ(m_trace.ofKind("module.exception").size(), 2u);
}

// Asks the bridge for itself while being set up.
class SelfSeekingModule : public NSObject, public ScriptModule {
public:
    static std::string moduleName() { return "SelfSeeking"; }
    static bool requiresMainQueueSetup() { return false; }
    void setBridge(const std::weak_ptr<ScriptBridge>& bridge) override
    {
        // Looks up its own module while setBridge is still running.
        auto found = bridge.lock()->moduleForName("SelfSeeking");
        Trace::record("test.selfSeeking", ScriptValue::dictionary({ { "found", found != nullptr } }));
    }
    VRAX_EXPORT_METHOD(0, "", "ping:(id)value resolver:(ResolveCallback)resolve rejecter:(RejectCallback)reject", false, ping_resolver_rejecter)
    void ping_resolver_rejecter(ScriptValue, ResolveCallback resolve, RejectCallback) { resolve("pong"); }
};

// The lookup during its own set-up returns nothing and is traced as a set-up error mentioning "its
// own set-up", yet the module finishes setting up and ping still resolves to "pong".
TEST_F(HostFaultTest, AModuleAskingForItselfDuringSetUpGetsNothingAndItIsTracedInsteadOfDeadlocking)
{
    script::registerModule<SelfSeekingModule>();
    auto bridge = start(R"(vrax.modules.SelfSeeking.ping(1).then(v => vrax.log("answered", v));)");
    settle();
    auto seen = m_trace.ofKind("test.selfSeeking");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["found"], ScriptValue(false));
    auto errors = m_trace.ofKind("module.setupError");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0]["message"].asString().find("its own set-up"), std::string::npos);
    ASSERT_NE(details("answered"), nullptr);
    EXPECT_EQ(*details("answered"), ScriptValue("pong"));
}

TEST_F(HostFaultTest, AnObserverThatThrowsIsTracedAndTheScriptCarriesOn)
{
    auto bridge = start("");
    settle();
    int calls = 0;
    // Throws only when told a listener arrived.
    bridge->addListenerObserver("tick", [&](bool listening) {
        ++calls;
        if (listening)
            throw std::runtime_error("observer broke");
    });
    settle();
    evaluate(bridge, R"(
        const s = vrax.on("tick", body => vrax.log("tick", body));
        vrax.log("subscribed");
        s.remove();
        vrax.log("removed");
    )");
    settle();
    EXPECT_EQ(logged(), (std::vector<std::string> { "subscribed", "removed" }));
    // Three calls: false when the observer is added, true at subscribe (which throws), and false
    // at remove; only the true call is traced as an event.observerError, and both log lines still
    // appear.
    EXPECT_EQ(calls, 3);
    auto errors = m_trace.ofKind("event.observerError");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["name"], ScriptValue("tick"));
    EXPECT_EQ(errors[0]["message"], ScriptValue("observer broke"));
}

} // namespace
} // namespace vrax::testing
