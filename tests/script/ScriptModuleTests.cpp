/*
 * Tests the script module bridge end to end with the modules declared in ScriptTestModules.h. Each
 * fixture test starts a bridge with a script and settles it. It then checks two records: what the
 * script logged, read back through details() and logged(), and what the native side wrote to
 * m_trace, read by kind. Some export records are built to be refused, so the tests cover both the
 * calls that work and the refusals reported when a bridge starts. Two parameterised suites run bad
 * argument calls and the signature parser directly, and caseName names each case.
 */
#include "ScriptBridgeFixture.h"
#include "ScriptTestModules.h"

#include "platform/script/ScriptMethodSignature.h"

namespace vrax::testing {
namespace {

using ModuleTest = ScriptBridgeTest;

TEST_F(ModuleTest, ScriptsFindASelfRegisteredModuleByNameAndMethodsByTheirSelector)
{
    // The keys are sorted in the script, so the check does not depend on the order in which
    // records were registered.
    auto bridge = start(R"(
        const m = vrax.modules.ScriptTestModule;
        vrax.log("methods", Object.keys(m).sort());
        vrax.log("main", Object.keys(vrax.modules.ScriptTestMainModule));
    )");
    settle();
    ASSERT_EQ(bridge->loadState(), ScriptBridge::LoadState::Loaded) << bridge->loadError();
    // Empty script names follow from the signature, even one with leading blanks and a line end.
    ASSERT_NE(details("methods"), nullptr);
    // Each accepted record takes the first part of its selector as its name, except record 4,
    // whose explicit "sum" replaces "add". Records 6 to 9 are refused and add no name.
    EXPECT_EQ(*details("methods"), ScriptValue::array({ "counts", "echo", "fail", "give", "note", "settleThrice", "sum", "throwing" }));
    EXPECT_EQ(*details("main"), ScriptValue::array({ "ping" }));
    // The bridge writes one bridge.modules line when it starts, listing every module name it
    // knows.
    auto modules = m_trace.ofKind("bridge.modules");
    ASSERT_EQ(modules.size(), 1u);
    auto names = modules[0]["modules"].asArray();
    EXPECT_NE(std::find(names.begin(), names.end(), ScriptValue("ScriptTestModule")), names.end());
}

TEST_F(ModuleTest, RecordsTheHostCannotReadAreRefusedByNameAndTheRestWork)
{
    auto bridge = start(R"(
        vrax.modules.ScriptTestModule.echo("still works").then(v => vrax.log("echoed", v));
    )");
    settle();
    std::map<std::string, std::string> refused;
    for (auto& line : m_trace.ofKind("bridge.moduleError")) {
        EXPECT_EQ(line["module"], ScriptValue("ScriptTestModule"));
        // The key keeps the first 20 characters of the record, which is the length of "record
        // vraxExport_N" plus one. For example, "record vraxExport_6 ..." becomes the key "record
        // vraxExport_6 ". A second refusal of the same record would overwrite its entry rather
        // than add one.
        refused[line["record"].asString().substr(0, std::string("record vraxExport_N").size() + 1)] = line["message"].asString();
    }
    // Exactly records 6 to 9 are refused. A fifth refusal, or a record that slips through, changes
    // this count.
    ASSERT_EQ(refused.size(), 4u);
    EXPECT_NE(refused["record vraxExport_6 "].find("no colon"), std::string::npos);
    EXPECT_NE(refused["record vraxExport_7 "].find("unknown argument type \"NSDate *\""), std::string::npos);
    EXPECT_NE(refused["record vraxExport_8 "].find("already taken"), std::string::npos);
    // Record 9 declares one argument, but note_count takes two.
    EXPECT_NE(refused["record vraxExport_9 "].find("the member function takes 2"), std::string::npos);
    ASSERT_NE(details("echoed"), nullptr);
    EXPECT_EQ(*details("echoed"), ScriptValue("still works"));
}

TEST_F(ModuleTest, APromiseMethodGivesThePromiseAtOnceAndRunsLaterOnItsQueue)
{
    // The first call makes the instance, on the script thread.
    auto bridge = start("vrax.modules.ScriptTestModule.note(true, 0);");
    settle();
    auto created = m_trace.ofKind("module.create");
    auto it = std::find_if(created.begin(), created.end(), [](auto& l) { return l["module"] == ScriptValue("ScriptTestModule"); });
    ASSERT_NE(it, created.end());
    EXPECT_EQ((*it)["thread"], ScriptValue("script")) << "made off the main thread, on first need";

    // Hold the module's queue: a call that ran the method at once would not wait for it.
    QueueHold moduleQueue;
    // Holding the module's serial queue blocks echo until release. The promise must therefore
    // reach the script while the method has not yet run.
    moduleQueue.hold(bridge->moduleForClass<ScriptTestModule>()->methodQueue());
    evaluate(bridge, R"(
        const p = vrax.modules.ScriptTestModule.echo(1);
        vrax.log("got promise", p instanceof Promise);
        p.then(v => vrax.log("resolved", v));
    )");
    // This waits, with the queue still held, until the script has logged that it holds a promise.
    EXPECT_TRUE(runUntil([&] { return details("got promise") != nullptr; }));
    moduleQueue.release();
    settle();
    EXPECT_EQ(*details("got promise"), ScriptValue(true));
    // seqOf gives the trace sequence number of the first matching line. A method run at call time
    // would carry a number lower than that of the log line.
    long promised = seqOf("script.log", "message", "got promise");
    long ran = seqOf("test.module", "what", "echo");
    ASSERT_GT(promised, 0);
    EXPECT_GT(ran, promised);
    // The thread name is the one given to the serial queue that ScriptTestModule returns from
    // methodQueue.
    EXPECT_EQ(m_trace.ofKind("test.module").back()["thread"], ScriptValue("ScriptTestModuleQueue"));
    // The script's 1 comes back as an unsigned whole number, not a double.
    EXPECT_EQ(*details("resolved"), ScriptValue(1u));
}

TEST_F(ModuleTest, AModuleThatNeedsTheMainQueueIsMadeThereAndCalledThere)
{
    auto bridge = start(R"(
        vrax.modules.ScriptTestMainModule.ping(null).then(v => vrax.log("pong", v));
    )");
    settle();
    auto created = m_trace.ofKind("module.create");
    auto it = std::find_if(created.begin(), created.end(), [](auto& l) { return l["module"] == ScriptValue("ScriptTestMainModule"); });
    ASSERT_NE(it, created.end());
    // requiresMainQueueSetup returns true for this module, so the bridge creates it on the main
    // thread rather than on the script thread.
    EXPECT_EQ((*it)["thread"], ScriptValue("main"));
    ASSERT_NE(details("pong"), nullptr);
    // ping reports whether it ran on the main thread and whether setBridge gave it a live bridge.
    EXPECT_EQ(*details("pong"), ScriptValue::dictionary({ { "onMain", true }, { "hasBridge", true } }));
    // The module holds the bridge only weakly, and locking that weak pointer yields this same
    // bridge.
    EXPECT_EQ(bridge->moduleForClass<ScriptTestMainModule>()->bridge(), bridge);
}

TEST_F(ModuleTest, ValuesFromNativeCodeReachScriptsWithTheirKinds)
{
    // 4294967296 is 2 to the power 32, so the size check fails if the value passes through a
    // 32-bit integer on the way.
    auto bridge = start(R"(
        vrax.modules.ScriptTestModule.give("all").then(v => {
            vrax.log("kinds", {
                yes: v.yes === true, no: v.no === false,
                size: v.size === 4294967296, small: v.small === 7, negative: v.negative === -3, half: v.half === 0.5,
                none: v.none === null,
                thai: v.thai === "ไม่สามารถอ่านไฟล์รูปภาพได้" && v.thai.length === 26,
                nested: v.nested.list[0] === 1 && v.nested.list[1] === "two" && v.nested.list[2].three === true,
            });
            vrax.log("value", v);
        });
    )");
    settle();
    ASSERT_NE(details("kinds"), nullptr);
    for (auto& [name, ok] : details("kinds")->asDictionary())
        EXPECT_EQ(ok, ScriptValue(true)) << name;
    auto& value = *details("value");
    EXPECT_EQ(value["thai"], ScriptValue("ไม่สามารถอ่านไฟล์รูปภาพได้"));
    // The types are read from the value the script logged back, so they show how script numbers
    // and booleans convert on return to native code.
    EXPECT_EQ(value["size"].type(), ScriptValue::Type::UnsignedInteger);
    EXPECT_EQ(value["yes"].type(), ScriptValue::Type::Boolean);
}

TEST_F(ModuleTest, ValuesFromScriptsReachNativeCodeUnchanged)
{
    auto bridge = start(R"(
        vrax.modules.ScriptTestModule.echo({ t: true, f: false, n: 42, big: 4294967296, neg: -1, x: 1.25, s: "ได้ é 😀", z: null,
            u: undefined, list: [1, [2, { deep: "yes" }]], empty: {} }).then(v => vrax.log("back", v));
    )");
    settle();
    // Key u is absent because an undefined member is dropped. Non-negative whole numbers such as
    // 42 arrive as unsigned, -1 stays signed and 1.25 stays a double.
    auto expected = ScriptValue::dictionary({
        { "t", true }, { "f", false }, { "n", 42u }, { "big", 4294967296ull }, { "neg", -1 }, { "x", 1.25 },
        { "s", "ได้ é 😀" }, { "z", nullptr },
        { "list", ScriptValue::array({ 1u, ScriptValue::array({ 2u, ScriptValue::dictionary({ { "deep", "yes" } }) }) }) },
        { "empty", ScriptValue::dictionary() },
    });
    auto runs = m_trace.ofKind("test.module");
    ASSERT_EQ(runs.size(), 1u);
    // The module's own trace line and the value resolved back to the script must both equal the
    // same dictionary.
    EXPECT_EQ(runs[0]["value"], expected);
    ASSERT_NE(details("back"), nullptr);
    EXPECT_EQ(*details("back"), expected);
}

TEST_F(ModuleTest, ARejectGivesAnErrorWithTheCodeAndMessage)
{
    auto bridge = start(R"(
        const m = vrax.modules.ScriptTestModule;
        for (const withError of [false, true]) {
            m.fail("E_PICKER", "ไม่สามารถเปิดคลังรูปภาพได้", withError).then(
                () => vrax.log("resolved?"),
                e => vrax.log("rejected " + withError, { isError: e instanceof Error, code: e.code, message: e.message,
                    native: e.nativeError === undefined ? "none" : e.nativeError }));
        }
    )");
    settle();
    for (bool withError : { false, true }) {
        // The script logs under "rejected false" and "rejected true", so each pass of the loop
        // looks up its own entry.
        auto* seen = details(std::string("rejected ") + (withError ? "true" : "false"));
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ((*seen)["isError"], ScriptValue(true));
        EXPECT_EQ((*seen)["code"], ScriptValue("E_PICKER"));
        EXPECT_EQ((*seen)["message"], ScriptValue("ไม่สามารถเปิดคลังรูปภาพได้"));
        if (withError)
            EXPECT_EQ((*seen)["native"], ScriptValue::dictionary({ { "domain", "TestDomain" }, { "code", 42u }, { "localizedDescription", "described" } }));
        else
            EXPECT_EQ((*seen)["native"], ScriptValue("none"));
    }
    // One promise.reject line is written per rejection. It records the method's script name, not
    // its selector.
    auto rejects = m_trace.ofKind("promise.reject");
    ASSERT_EQ(rejects.size(), 2u);
    EXPECT_EQ(rejects[0]["code"], ScriptValue("E_PICKER"));
    EXPECT_EQ(rejects[0]["method"], ScriptValue("fail"));
}

TEST_F(ModuleTest, OnlyTheFirstSettleCountsAndLaterOnesAreTracedAsFaults)
{
    auto bridge = start(R"(
        vrax.modules.ScriptTestModule.settleThrice({}).then(v => vrax.log("resolved", v), e => vrax.log("rejected", e.code));
    )");
    settle();
    // logged() lists every message, so a second handler call would show up here as an extra entry.
    EXPECT_EQ(logged(), std::vector<std::string> { "resolved" });
    EXPECT_EQ(*details("resolved"), ScriptValue("first"));
    auto ignored = m_trace.ofKind("promise.settleIgnored");
    ASSERT_EQ(ignored.size(), 2u);
    // The two ignored settles are traced in call order: the second resolve, then the reject.
    EXPECT_EQ(ignored[0]["callback"], ScriptValue("resolve"));
    EXPECT_EQ(ignored[1]["callback"], ScriptValue("reject"));
    EXPECT_EQ(m_trace.ofKind("promise.resolve").size(), 1u);
}

// name titles the generated test through caseName. PrintTo shows the script call when a case
// fails.
struct BadCall {
    const char* name;
    const char* call;
    const char* expectedMessage;
    friend void PrintTo(const BadCall& c, std::ostream* out) { *out << c.call; }
};

class BadCallTest : public ScriptBridgeTest, public ::testing::WithParamInterface<BadCall> { };

TEST_P(BadCallTest, WrongArgumentsRejectOrThrowWithoutCallingTheModule)
{
    // The call is pasted in as an expression. try/catch covers methods that throw at once, and the
    // promise handler covers rejections. Both log "failed" with the same shape, so one check
    // serves both.
    auto bridge = start(std::string(R"(
        const m = vrax.modules.ScriptTestModule;
        try {
            const result = )") + GetParam().call + R"(;
            if (result instanceof Promise)
                result.then(() => vrax.log("resolved"), e => vrax.log("failed", { code: e.code, message: e.message }));
            else
                vrax.log("returned");
        } catch (e) {
            vrax.log("failed", { code: e.code, message: e.message });
        }
    )");
    settle();
    ASSERT_NE(details("failed"), nullptr) << GetParam().call;
    EXPECT_EQ((*details("failed"))["code"], ScriptValue("E_INVALID_ARGUMENTS"));
    EXPECT_EQ((*details("failed"))["message"], ScriptValue(GetParam().expectedMessage));
    // No test.module line means the method body never ran.
    EXPECT_TRUE(m_trace.ofKind("test.module").empty()) << "the module was called";
    // Each bad call must produce exactly one module.callError line.
    EXPECT_EQ(m_trace.ofKind("module.callError").size(), 1u);
}

// Two checks bind together: the range of the signature's type and the range of the member's
// parameter. counts argument 2 is int in the signature. Argument 3 is NSInteger there but int in
// the member, so -2147483649, just below the int minimum, is refused. 2 ** 63 is shown as the
// script prints it.
INSTANTIATE_TEST_SUITE_P(Calls, BadCallTest,
    ::testing::Values(BadCall { "NoArgument", "m.echo()", "ScriptTestModule.echo: expects 1 argument, got 0" },
        BadCall { "OneArgumentTooMany", "m.echo(1, 2)", "ScriptTestModule.echo: expects 1 argument, got 2" },
        BadCall { "AFunction", "m.echo(() => 1)", "ScriptTestModule.echo: argument 1 must be a value that is not a function (id), not a function" },
        BadCall { "ANumberForAString", "m.give(7)", "ScriptTestModule.give: argument 1 must be a string or null (NSString *), not a number" },
        BadCall { "AnArrayForAnObject", "m.settleThrice([])", "ScriptTestModule.settleThrice: argument 1 must be an object or null (NSDictionary *), not an array" },
        BadCall { "ANumberForABoolean", "m.note(1, 2)", "ScriptTestModule.note: argument 1 must be a boolean (BOOL), not a number" },
        BadCall { "AFractionForAWholeNumber", "m.note(true, 2.5)", "ScriptTestModule.note: argument 2 must be a whole number (NSInteger), not a number" },
        BadCall { "TooFewArguments", "m.sum(1)", "ScriptTestModule.sum: expects 2 arguments, got 1" },
        // Whole numbers beyond what the signature's type or the member's parameter holds.
        BadCall { "HugeForAnInteger", "m.note(true, 1e300)",
            "ScriptTestModule.note: argument 2 must be a whole number from -9223372036854775808 to 9223372036854775807 (NSInteger), not 1e+300" },
        BadCall { "TwoToThe63ForAnInteger", "m.note(true, 2 ** 63)",
            "ScriptTestModule.note: argument 2 must be a whole number from -9223372036854775808 to 9223372036854775807 (NSInteger), not 9223372036854776000" },
        BadCall { "HugeNegativeForAnInteger", "m.note(true, -1e30)",
            "ScriptTestModule.note: argument 2 must be a whole number from -9223372036854775808 to 9223372036854775807 (NSInteger), not -1e+30" },
        BadCall { "NegativeForAnUnsigned", "m.counts(-1, 0, 0)",
            "ScriptTestModule.counts: argument 1 must be a whole number from 0 to 9223372036854775807 (NSUInteger), not -1" },
        BadCall { "BeyondAnInt", "m.counts(0, 3e9, 0)", "ScriptTestModule.counts: argument 2 must be a whole number from -2147483648 to 2147483647 (int), not 3000000000" },
        BadCall { "BelowAThirtyTwoBitInteger", "m.counts(0, 0, -(2 ** 31) - 1)",
            "ScriptTestModule.counts: argument 3 must be a whole number from -2147483648 to 2147483647 (NSInteger), not -2147483649" },
        BadCall { "AFunctionDeepInside", "m.echo({ a: [1, { f() {} }] })", "ScriptTestModule.echo: argument 1: a function cannot be passed to native code (at .a[1].f)" },
        BadCall { "AnObjectThatRefersToItself", "(() => { const o = {}; o.self = o; return m.echo(o); })()",
            "ScriptTestModule.echo: argument 1: the value is nested too deeply, or refers to itself (at .self.self.self.self.self.self...)" }),
    caseName);

TEST_F(ModuleTest, ASynchronousMethodAnswersAtOnceAndAFireAndForgetMethodRunsLater)
{
    auto bridge = start(R"(
        const m = vrax.modules.ScriptTestModule;
        vrax.log("sum", m.sum(1.5, 2));
        vrax.log("note", m.note(true, 3) === undefined);
    )");
    settle();
    // sum is synchronous and returns 1.5 + 2 = 3.5 to the script directly.
    EXPECT_EQ(*details("sum"), ScriptValue(3.5));
    // note is fire and forget: the call gives undefined at once, and the method still runs before
    // settle() returns.
    EXPECT_EQ(*details("note"), ScriptValue(true));
    auto runs = m_trace.ofKind("test.module");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["value"], ScriptValue::dictionary({ { "flag", true }, { "count", 3 } }));
}

TEST_F(ModuleTest, AMethodThatThrowsRejectsItsPromise)
{
    auto bridge = start(R"(
        vrax.modules.ScriptTestModule.throwing(null).catch(e => vrax.log("failed", { code: e.code, message: e.message }));
    )");
    settle();
    ASSERT_NE(details("failed"), nullptr);
    // An exception thrown by the method becomes a rejection with code E_NATIVE_EXCEPTION, and one
    // module.exception line is traced.
    EXPECT_EQ((*details("failed"))["code"], ScriptValue("E_NATIVE_EXCEPTION"));
    EXPECT_EQ(m_trace.ofKind("module.exception").size(), 1u);
}

// Registered by the one test that wants it (each test runs in a process of its own).
class ScriptTestImpostor : public NSObject, public ScriptModule {
public:
    // This takes the name already used by ScriptTestModule, so registering the class creates a
    // name clash.
    static std::string moduleName() { return "ScriptTestModule"; }
    static bool requiresMainQueueSetup() { return false; }
};

TEST_F(ModuleTest, ASecondClassUnderATakenModuleNameIsRefusedAndTheFirstWorks)
{
    // Registering before start() means the new bridge sees two classes under one name.
    script::registerModule<ScriptTestImpostor>();
    auto bridge = start(R"(vrax.modules.ScriptTestModule.echo("first").then(v => vrax.log("echoed", v));)");
    settle();
    auto errors = m_trace.ofKind("bridge.moduleError");
    auto it = std::find_if(errors.begin(), errors.end(), [](auto& l) { return l["record"].asString().find("ScriptTestImpostor") != std::string::npos; });
    ASSERT_NE(it, errors.end());
    EXPECT_EQ((*it)["module"], ScriptValue("ScriptTestModule"));
    // The name still resolves to an instance of the first class.
    EXPECT_NE(std::dynamic_pointer_cast<ScriptTestModule>(bridge->moduleForName("ScriptTestModule")), nullptr);
    ASSERT_NE(details("echoed"), nullptr);
}

TEST_F(ModuleTest, OneInstancePerBridgeMadeOnFirstNeed)
{
    // Each start() makes a separate bridge with its own module instances.
    auto first = start("");
    settle();
    auto second = start("");
    settle();
    auto a = first->moduleForClass<ScriptTestModule>();
    ASSERT_NE(a, nullptr);
    // Looking a module up by class and by name returns the same single instance.
    EXPECT_EQ(first->moduleForName("ScriptTestModule"), a);
    EXPECT_NE(second->moduleForClass<ScriptTestModule>(), a);
    EXPECT_EQ(first->moduleForName("NoSuchModule"), nullptr);
    // currentBridge is the bridge started most recently.
    EXPECT_EQ(ScriptBridge::currentBridge(), second);
}

struct SignatureCase {
    const char* name;
    // One case passes nullptr, so the name must then come from the signature.
    const char* scriptName;
    const char* signature;
    const char* expectedName;   // nullptr: refused
    const char* expectedSelector;
    bool isPromise;
    friend void PrintTo(const SignatureCase& c, std::ostream* out) { *out << '"' << c.signature << '"'; }
};

class SignatureTest : public ::testing::TestWithParam<SignatureCase> { };

// parseMethodSignature returns either a MethodSignature or an error string.
TEST_P(SignatureTest, ReadsTheNameTheArgumentsAndThePromiseStyle)
{
    auto& c = GetParam();
    auto parsed = script::parseMethodSignature(c.scriptName, c.signature);
    if (!c.expectedName) {
        EXPECT_TRUE(std::holds_alternative<std::string>(parsed)) << c.signature;
        return;
    }
    // On failure, the parser's message is printed with the assertion.
    ASSERT_TRUE(std::holds_alternative<script::MethodSignature>(parsed)) << std::get<std::string>(parsed);
    auto& signature = std::get<script::MethodSignature>(parsed);
    EXPECT_EQ(signature.scriptName, c.expectedName);
    EXPECT_EQ(signature.selector, c.expectedSelector);
    EXPECT_EQ(signature.isPromise, c.isPromise);
}

// The selector is every part name followed by its colon. ResolveCallback and RejectCallback must
// be the last two parts, in that order, and together. Only such a pair sets isPromise.
INSTANTIATE_TEST_SUITE_P(Records, SignatureTest,
    ::testing::Values(
        SignatureCase { "PromiseWithThreeParts", "", "launchImageLibrary:(NSDictionary *)options resolver:(ResolveCallback)resolve rejecter:(RejectCallback)reject", "launchImageLibrary", "launchImageLibrary:resolver:rejecter:", true },
        SignatureCase { "SpacesAndNoSpaceBeforeTheType", nullptr, " \n\t launch :(NSDictionary*)o", "launch", "launch:", false },
        SignatureCase { "ScriptNameGiven", "open", "openURL:(NSString *)url", "open", "openURL:", false },
        SignatureCase { "OneText", "", "reportHandled:(NSString *)uuid", "reportHandled", "reportHandled:", false },
        SignatureCase { "NoColon", "", "noColon", nullptr, nullptr, false },
        SignatureCase { "NoName", "", ":(id)x", nullptr, nullptr, false },
        SignatureCase { "UnknownType", "", "a:(NSDate *)d", nullptr, nullptr, false },
        SignatureCase { "NoArgumentName", "", "a:(id)", nullptr, nullptr, false },
        SignatureCase { "UnclosedType", "", "a:(id x", nullptr, nullptr, false },
        SignatureCase { "ResolverNotLast", "", "a:(ResolveCallback)r b:(id)x", nullptr, nullptr, false },
        SignatureCase { "RejecterBeforeResolver", "", "a:(RejectCallback)j b:(ResolveCallback)r", nullptr, nullptr, false },
        SignatureCase { "ResolverWithoutRejecter", "", "a:(id)x resolver:(ResolveCallback)r", nullptr, nullptr, false }),
    caseName);

} // namespace
} // namespace vrax::testing
