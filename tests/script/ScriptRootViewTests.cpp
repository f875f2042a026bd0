/*
 * Tests root views over a bridge. A view made while the bundle is still loading waits and starts
 * its own component once the bundle has run, and a view made later starts at once. A missing or
 * throwing component, or a bundle that fails, leaves an error in the trace. Each test starts a
 * bridge, makes views with initWithBridge_moduleName_initialProperties, settles, and then reads
 * the component and script.log lines in the trace.
 */
#include "ScriptBridgeFixture.h"

#include "platform/script/ScriptRootView.h"

namespace vrax::testing {
namespace {

using RootViewTest = ScriptBridgeTest;

// Keeps the script thread busy for a while as the bundle starts, so that the
// test surely makes its root views before the bundle has run.
const char* const slowStart = R"(
    const until = Date.now() + 200;
    while (Date.now() < until) { }
)";

TEST_F(RootViewTest, RootViewsMadeBeforeTheBundleRanStartTheirOwnInstancesAfterIt)
{
    auto bridge = start(std::string(slowStart) + R"(
        let instances = 0;
        vrax.registerComponent("VRAX", (props, root) => {
            ++instances;
            vrax.log("start", { instance: instances, tag: root.tag, props });
        });
    )");
    auto first = ScriptRootView::initWithBridge_moduleName_initialProperties(bridge, "VRAX", {});
    auto second = ScriptRootView::initWithBridge_moduleName_initialProperties(bridge, "VRAX", ScriptValue::dictionary({ { "scene", 2u } }));
    // Loading here shows that slowStart's 200 ms spin is still running, so both views were made
    // before the bundle ran.
    ASSERT_EQ(bridge->loadState(), ScriptBridge::LoadState::Loading) << "the bundle ran too early for this test";
    EXPECT_NE(std::dynamic_pointer_cast<UIView>(first), nullptr);
    // Each root view gets its own tag, which its component later receives as root.tag.
    EXPECT_NE(first->rootTag(), second->rootTag());
    settle();

    long ran = seqOf("bundle.run", "kind", "bundle.run");
    auto starts = m_trace.ofKind("component.start");
    ASSERT_EQ(starts.size(), 2u);
    for (auto& line : starts)
        EXPECT_GT(static_cast<long>(line["seq"].asUnsignedInteger()), ran);
    auto logs = m_trace.ofKind("script.log");
    ASSERT_EQ(logs.size(), 2u);
    // instance 1 belongs to the first view, which shows the views start in creation order. Empty
    // props arrive as an empty dictionary.
    EXPECT_EQ(logs[0]["details"], ScriptValue::dictionary({ { "instance", 1u }, { "tag", first->rootTag() }, { "props", ScriptValue::dictionary() } }));
    EXPECT_EQ(logs[1]["details"], ScriptValue::dictionary({ { "instance", 2u }, { "tag", second->rootTag() }, { "props", ScriptValue::dictionary({ { "scene", 2u } }) } }));
}

TEST_F(RootViewTest, ARootViewMadeAfterTheBundleRanStartsAtOnce)
{
    auto bridge = start(R"(vrax.registerComponent("VRAX", () => vrax.log("started"));)");
    settle();
    auto view = ScriptRootView::initWithBridge_moduleName_initialProperties(bridge, "VRAX", {});
    settle();
    EXPECT_EQ(logged(), std::vector<std::string> { "started" });
}

struct Failure {
    const char* name;
    const char* bundle;
    const char* expected;
    // Failure output shows the expected message, not the bundle text.
    friend void PrintTo(const Failure& f, std::ostream* out) { *out << f.expected; }
};

class RootViewFailureTest : public ScriptBridgeTest, public ::testing::WithParamInterface<Failure> { };

TEST_P(RootViewFailureTest, AMissingOrThrowingComponentIsAnErrorInTheTraceAndTheNativeSideGoesOn)
{
    auto bridge = start(GetParam().bundle);
    auto view = ScriptRootView::initWithBridge_moduleName_initialProperties(bridge, "VRAX", {});
    settle();
    auto errors = m_trace.ofKind("component.error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["component"], ScriptValue("VRAX"));
    // The message need only contain the expected text, for example "TypeError" inside a longer
    // engine message.
    EXPECT_NE(errors[0]["message"].asString().find(GetParam().expected), std::string::npos) << errors[0]["message"].asString();
    // The bridge still works.
    evaluate(bridge, R"(vrax.log("alive");)");
    settle();
    // A component failure leaves the bridge able to run more script.
    EXPECT_EQ(logged().back(), "alive");
}

INSTANTIATE_TEST_SUITE_P(Components, RootViewFailureTest,
    ::testing::Values(Failure { "NotRegistered", R"(vrax.registerComponent("Other", () => {});)", "no component is registered under the name \"VRAX\"" },
        Failure { "ThrowsAnError", R"(vrax.registerComponent("VRAX", () => { throw new Error("render failed"); });)", "render failed" },
        Failure { "FailsWithATypeError", R"(vrax.registerComponent("VRAX", () => null.x);)", "TypeError" }),
    caseName);

TEST_F(RootViewTest, NothingStartsWhenTheBundleFailedToLoad)
{
    auto bridge = start(R"(throw new Error("bad bundle");)");
    auto view = ScriptRootView::initWithBridge_moduleName_initialProperties(bridge, "VRAX", {});
    settle();
    EXPECT_EQ(bridge->loadState(), ScriptBridge::LoadState::Failed);
    // No component.start line is written when the load state is Failed.
    EXPECT_TRUE(m_trace.ofKind("component.start").empty());
    EXPECT_EQ(m_trace.ofKind("bridge.loadError").size(), 1u);
}

} // namespace
} // namespace vrax::testing
