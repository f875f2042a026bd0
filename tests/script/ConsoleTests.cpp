// What console.log, console.warn, console.error and vrax.log write for each
// kind of value.

#include "ScriptBridgeFixture.h"

namespace vrax::testing {
namespace {

// `name` becomes the test's suffix through caseName, `script` is the whole bundle, and `message`
// is the exact text expected.
struct LogCase {
    const char* name;
    const char* script;
    const char* message;
    const char* level; // nullptr: none
};

class ConsoleTest : public ScriptBridgeTest, public ::testing::WithParamInterface<LogCase> { };

// Each bundle must produce exactly one script.log line, with the expected message, a level only
// when the case names one, and never a details field.
TEST_P(ConsoleTest, WritesOneScriptLogLine)
{
    auto bridge = start(GetParam().script);
    settle();
    // Load state is checked first, so a script syntax error shows its loadError instead of a
    // confusing line count.
    ASSERT_EQ(bridge->loadState(), ScriptBridge::LoadState::Loaded) << bridge->loadError();
    auto lines = m_trace.ofKind("script.log");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["message"], ScriptValue(GetParam().message));
    auto* level = lines[0].find("level");
    if (GetParam().level) {
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(*level, ScriptValue(GetParam().level));
    } else {
        EXPECT_EQ(level, nullptr);
    }
    // Console calls fold every argument into the message text, so no structured details remain.
    EXPECT_EQ(lines[0].find("details"), nullptr);
}

// Worked cases: -0 prints as "0"; a cycle falls back to "[object Object]"; when both toJSON and
// toString throw the text is "<unprintable>"; console.log() with no arguments gives "" while
// vrax.log() gives "undefined".
INSTANTIATE_TEST_SUITE_P(Values, ConsoleTest,
    ::testing::Values(LogCase { "TextsAndAnObject", R"(console.log("a", "b", {x: 1});)", R"(a b {"x":1})", nullptr },
        LogCase { "NestedObjectsAndArrays", R"(console.log({list: [1, "two", null, {deep: true}]});)", R"({"list":[1,"two",null,{"deep":true}]})", nullptr },
        LogCase { "Primitives", R"(console.log(undefined, null, 3.5, true, -0);)", "undefined null 3.5 true 0", nullptr },
        LogCase { "AnError", R"(console.log("failed:", new TypeError("bad input"));)", "failed: TypeError: bad input", nullptr },
        LogCase { "Functions", R"(console.log(function named() {}, () => 1);)", "[Function: named] [Function: (anonymous)]", nullptr },
        LogCase { "ASymbol", R"(console.log(Symbol("s"));)", "Symbol(s)", nullptr },
        LogCase { "ACycle", R"(const o = {}; o.self = o; console.log(o);)", "[object Object]", nullptr },
        LogCase { "NothingToShow", R"(const o = { toJSON() { throw 1; }, toString() { throw 2; } }; console.log(o);)", "<unprintable>", nullptr },
        LogCase { "NoArguments", R"(console.log();)", "", nullptr },
        LogCase { "AWarning", R"(console.warn("careful", [1]);)", "careful [1]", "warn" },
        LogCase { "AnErrorLine", R"(console.error({code: "E"});)", R"({"code":"E"})", "error" },
        LogCase { "VraxLogOfAnObject", R"(vrax.log({a: 1});)", R"({"a":1})", nullptr },
        LogCase { "VraxLogOfNothing", R"(vrax.log();)", "undefined", nullptr }),
    caseName);

// Unlike console.log, vrax.log turns only its first argument into message text (here the JSON
// ["step",2]) and keeps its second as a structured value.
TEST_F(ScriptBridgeTest, VraxLogKeepsItsDetailsAsAValue)
{
    auto bridge = start(R"(vrax.log(["step", 2], {at: [1, 2]});)");
    settle();
    auto lines = m_trace.ofKind("script.log");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["message"], ScriptValue(R"(["step",2])"));
    EXPECT_EQ(lines[0]["details"], ScriptValue::dictionary({ { "at", ScriptValue::array({ 1u, 2u }) } }));
}

} // namespace
} // namespace vrax::testing
