// One pending request at a time: how a request, the user's cancel and pick,
// and a newer request meet.

#include "PickerFixture.h"

namespace vrax::testing {
namespace {

using PickerRequestTests = PickerTest;

// A request while another is pending resolves the earlier one with a cancel, instead of rejecting
// it.
TEST_F(PickerRequestTests, ASecondRequestResolvesTheFirstWithCancelAndShowsItsPickerAboveTheFirst)
{
    ask("a");
    auto first = picker(0);
    ASSERT_NE(first, nullptr);

    // "a" is settled synchronously during "b"'s call. "b" stays pending while both pickers remain
    // on screen, with "b"'s above "a"'s.
    ask("b");
    ASSERT_NE(resolved("a"), nullptr);
    EXPECT_EQ((*resolved("a"))["result"], ScriptValue::dictionary({ { "didCancel", true } }));
    EXPECT_EQ(rejected("a"), nullptr);
    EXPECT_EQ(settlements("b"), 0);
    ASSERT_EQ(presented().size(), 2u) << "neither picker is dismissed";
    EXPECT_EQ(picker(0), first);
    auto second = picker(1);
    ASSERT_NE(second, nullptr);

    // Whichever picker answers, the pending pair is the second request's.
    first->userDidCancel();
    settle();
    ASSERT_NE(resolved("b"), nullptr);
    EXPECT_EQ(settlements("a"), 1);
    EXPECT_EQ(settlements("b"), 1);
}

// The earlier request is settled during the newer call, before its pair is
// stored and before its picker exists.
TEST_F(PickerRequestTests, TheEarlierPairIsSettledBeforeTheNewerOneIsStored)
{
    // A callable type that std::function::target can recognise, to tell whether the stored
    // resolver is the second request's.
    struct Tagged {
        int request;
        void operator()(ScriptValue) const { }
    };
    auto instance = module();
    int rejects = 0;
    auto reject = [&](const std::string&, const std::string&, const std::shared_ptr<NSError>&) { ++rejects; };

    std::vector<ScriptValue> firstResults;
    bool newerPairStoredWhenSettled = true;
    std::size_t pickersWhenSettled = 0;
    // This resolver records the module's state at the moment the first request is superseded.
    instance->launchImageLibrary_resolver_rejecter(ScriptValue::dictionary(), [&, instance](ScriptValue result) {
        firstResults.push_back(std::move(result));
        // target<Tagged> is non-null only if the second request's pair has already been stored.
        newerPairStoredWhenSettled = instance->resolve().target<Tagged>() != nullptr;
        pickersWhenSettled = presented().size();
    }, reject);
    settle();
    ASSERT_EQ(presented().size(), 1u);

    // This call settles the first request synchronously.
    instance->launchImageLibrary_resolver_rejecter(ScriptValue::dictionary(), Tagged { 2 }, reject);

    EXPECT_EQ(firstResults, std::vector { ScriptValue::dictionary({ { "didCancel", true } }) });
    EXPECT_FALSE(newerPairStoredWhenSettled);
    EXPECT_EQ(pickersWhenSettled, 1u) << "the newer picker was not presented yet";
    // After the call, the stored pair is the second request's.
    ASSERT_NE(instance->resolve().target<Tagged>(), nullptr);
    EXPECT_EQ(instance->resolve().target<Tagged>()->request, 2);
    EXPECT_TRUE(instance->reject());
    // Superseding resolves with a cancel, so no rejection is counted.
    EXPECT_EQ(rejects, 0);
    settle();
    // The second picker is presented only once queued work runs, above the first.
    EXPECT_EQ(presented().size(), 2u);
}

// The library check rejects a new request before it can supersede the pending one, so "a" stays
// pending and can still be cancelled.
TEST_F(PickerRequestTests, AnUnavailableLibraryRejectsTheNewRequestAndLeavesThePendingOnePending)
{
    ask("a");
    ASSERT_NE(picker(), nullptr);

    uikit::setPhotoLibraryAvailable(false);
    ask("b");
    ASSERT_NE(rejected("b"), nullptr);
    EXPECT_EQ((*rejected("b"))["code"], ScriptValue("E_PICKER"));
    EXPECT_EQ(settlements("a"), 0);
    EXPECT_EQ(presented().size(), 1u) << "no second picker";

    picker()->userDidCancel();
    settle();
    ASSERT_NE(resolved("a"), nullptr);
    EXPECT_EQ((*resolved("a"))["result"], ScriptValue::dictionary({ { "didCancel", true } }));
}

// Unlike an unavailable library, a missing presenter is found only after the earlier request has
// been settled. The new request then leaves no pair stored.
TEST_F(PickerRequestTests, NoPresenterRejectsTheNewRequestAfterSettlingTheEarlierOne)
{
    ask("a");
    ASSERT_NE(picker(), nullptr);
    window->setRootViewController(nullptr);

    ask("b");
    ASSERT_NE(resolved("a"), nullptr);
    ASSERT_NE(rejected("b"), nullptr);
    EXPECT_EQ((*rejected("b"))["code"], ScriptValue("E_ACTIVITY"));
    EXPECT_EQ((*rejected("b"))["message"], ScriptValue(kOpenFailure));
    auto order = logged();
    // The script logs "resolved a" before "rejected b".
    EXPECT_LT(std::find(order.begin(), order.end(), "resolved a"), std::find(order.begin(), order.end(), "rejected b"));
    EXPECT_FALSE(module()->resolve());
    EXPECT_FALSE(module()->reject());
}

// A controller on its way off screen is no presenter: the one beneath it is.
TEST_F(PickerRequestTests, AControllerBeingDismissedEndsTheSearchForThePresenter)
{
    // A long transition keeps the controller mid-dismissal while the request arrives.
    UIViewController::setTransitionDurationForTesting(std::chrono::milliseconds(400));
    auto leaving = std::make_shared<UIViewController>();
    root->presentViewController_animated_completion(leaving, false, nullptr);
    settle();
    leaving->dismissViewControllerAnimated_completion(true, nullptr);
    ASSERT_TRUE(leaving->isBeingDismissed());

    evaluate(bridge, "ask('a', {});");
    settle();

    auto calls = m_trace.ofKind("module.call");
    // This is the fixture's seq lookup, which gives -1 when no line matches.
    auto dismissed = seqOf("viewController.dismissed", "presented", leaving->traceName());
    ASSERT_FALSE(calls.empty());
    // The request's module.call comes before the leaving controller's dismissal ends.
    ASSERT_LT(static_cast<long>(calls.back()["seq"].asUnsignedInteger()), dismissed) << "the request came while the controller was leaving";
    ASSERT_NE(picker(), nullptr);
    // The search for a presenter stops at the leaving controller, and the picker goes on the root.
    EXPECT_EQ(picker()->presentingViewController(), root);
    EXPECT_EQ(seqOf("viewController.present", "presenting", leaving->traceName()), -1);
    // No presentation on the leaving controller was tried and then refused.
    EXPECT_TRUE(m_trace.ofKind("viewController.presentRefused").empty());
}

// An older picker still on screen after its request was superseded and the
// newer request was settled: its answer settles nothing.
struct LateAnswer {
    // One late answer, and how many files it leaves in the temporary folder.
    const char* name;
    std::function<void(UIImagePickerController&)> answer;
    // A late pick still saves its photo, although no one is waiting for it.
    std::size_t filesWritten;
};

void PrintTo(const LateAnswer& c, std::ostream* out) { *out << c.name; }

class PickerLateAnswerTests : public PickerTest, public ::testing::WithParamInterface<LateAnswer> { };

TEST_P(PickerLateAnswerTests, WithNothingPendingTheAnswerSettlesNothing)
{
    // Sets up the state: "b" supersedes "a", then "b"'s picker is cancelled, leaving "a"'s older
    // picker on screen with nothing pending.
    ask("a");
    ask("b");
    auto older = picker(0);
    picker(1)->userDidCancel();
    settle();
    ASSERT_EQ(settlements("a"), 1);
    ASSERT_EQ(settlements("b"), 1);
    ASSERT_EQ(presented(), std::vector<std::shared_ptr<UIViewController>> { older });
    // Counts settlements so far, so the late answer can be checked to add none.
    auto settledBefore = m_trace.ofKind("promise.resolve").size() + m_trace.ofKind("promise.reject").size();

    GetParam().answer(*older);
    settle();

    EXPECT_EQ(m_trace.ofKind("promise.resolve").size() + m_trace.ofKind("promise.reject").size(), settledBefore);
    // The module does not even try to settle an empty pair.
    EXPECT_TRUE(m_trace.ofKind("promise.settleIgnored").empty());
    EXPECT_TRUE(presented().empty()) << "the older picker was dismissed";
    EXPECT_EQ(filesInTemporary().size(), GetParam().filesWritten);
    EXPECT_FALSE(module()->resolve());
    EXPECT_FALSE(module()->reject());
}

INSTANTIATE_TEST_SUITE_P(Answers, PickerLateAnswerTests,
    ::testing::Values(
        LateAnswer { "Cancel", [](UIImagePickerController& p) { p.userDidCancel(); }, 0 },
        LateAnswer { "Pick", [](UIImagePickerController& p) { p.userDidPick(PickerTest::pickOf(PickerTest::photo())); }, 1 },
        LateAnswer { "PickWithoutImage", [](UIImagePickerController& p) { p.userDidPick({}); }, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PickerRequestTests, DestroyingTheModuleReleasesThePendingPairWithoutCallingIt)
{
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    int calls = 0;
    {
        // The module is built directly, without the bridge, and owned only by this scope.
        auto instance = std::make_shared<VraxImagePicker>();
        instance->launchImageLibrary_resolver_rejecter({}, [token, &calls](ScriptValue) { ++calls; },
            [token, &calls](const std::string&, const std::string&, const std::shared_ptr<NSError>&) { ++calls; });
        // After this reset, only the copies captured in the two callbacks keep the token alive.
        token.reset();
        EXPECT_FALSE(watch.expired()) << "the module holds its own copies";
    }
    // Runs any queued work, so nothing queued can still hold or call the pair.
    settle();
    // Destroying the module released its copies, and neither callback ran.
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(calls, 0);
}

// The module keeps its own copies of the pending pair: they are still called
// once the caller has let go of the callbacks it passed.
struct KeptPairCase {
    const char* name;
    std::function<void(UIImagePickerController&)> answer;
    const char* outcome;
};

void PrintTo(const KeptPairCase& c, std::ostream* out) { *out << c.name; }

class PickerKeptPairTests : public PickerTest, public ::testing::WithParamInterface<KeptPairCase> { };

TEST_P(PickerKeptPairTests, ThePairIsCalledAfterTheCallerDroppedItsCallbacks)
{
    std::vector<std::string> outcomes;
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    {
        // Both callbacks capture the token, so watch shows when every copy of them has been
        // destroyed.
        ResolveCallback resolve = [&outcomes, token](ScriptValue value) {
            outcomes.push_back(value["didCancel"] == ScriptValue(true) ? "cancel" : "pick");
        };
        RejectCallback reject = [&outcomes, token](const std::string& code, const std::string&, const std::shared_ptr<NSError>&) {
            outcomes.push_back(code);
        };
        // The local callbacks go out of scope after this call, leaving only the copies kept by the
        // module.
        module()->launchImageLibrary_resolver_rejecter(ScriptValue::dictionary(), resolve, reject);
    }
    token.reset();
    settle();
    ASSERT_FALSE(watch.expired()) << "only the module's copies are left";
    ASSERT_NE(picker(), nullptr);

    GetParam().answer(*picker());
    settle();

    EXPECT_EQ(outcomes, std::vector<std::string> { GetParam().outcome });
    // The module releases the pair after calling it once.
    EXPECT_TRUE(watch.expired()) << "the settled pair is let go";
}

INSTANTIATE_TEST_SUITE_P(Answers, PickerKeptPairTests,
    ::testing::Values(
        KeptPairCase { "Cancel", [](UIImagePickerController& p) { p.userDidCancel(); }, "cancel" },
        KeptPairCase { "Pick", [](UIImagePickerController& p) { p.userDidPick(PickerTest::pickOf(PickerTest::photo())); }, "pick" },
        KeptPairCase { "PickWithoutImage", [](UIImagePickerController& p) { p.userDidPick({}); }, "E_PICKER" }),
    [](const auto& info) { return std::string(info.param.name); });

// Scripts keep no reference to the promise they wait on: a garbage collection
// while the picker is shown does not lose it.
TEST_F(PickerRequestTests, APromiseNoScriptHoldsIsStillSettledAfterAGarbageCollection)
{
    ask("a");
    ASSERT_NE(picker(), nullptr);
    bridge->runAfterBundle([](script::ScriptRuntime& runtime) {
        // Creates short-lived objects so that the forced collection has garbage to reclaim.
        runtime.evaluate("for (let i = 0; i < 20000; ++i) ({ garbage: [i] });", "test");
        // Forces a JavaScriptCore collection while the promise waits.
        JSGarbageCollect(runtime.context());
    });
    settle();

    picker()->userDidCancel();
    settle();
    ASSERT_NE(resolved("a"), nullptr);
    EXPECT_EQ((*resolved("a"))["result"], ScriptValue::dictionary({ { "didCancel", true } }));
}

// The time of saving in milliseconds, rounded as printf's "%.0f" does.
TEST(PickerFileNameTests, MillisecondsAreRoundedToTheNearestHalfwayToEven)
{
    // secondsFor gives seconds whose product with 1000 is exactly the halfway millisecond, so
    // rounding sees a true .5.
    struct Case {
        double seconds;
        const char* name;
    } cases[] = {
        { secondsFor(1700000000123.6), "profile-1700000000124.jpg" },
        { secondsFor(1700000000123.4), "profile-1700000000123.jpg" },
        { secondsFor(1700000000122.5), "profile-1700000000122.jpg" },
        { secondsFor(1700000000123.5), "profile-1700000000124.jpg" },
        { 1700000000.0, "profile-1700000000000.jpg" },
        { 0.0, "profile-0.jpg" },
    };
    for (auto& c : cases)
        EXPECT_EQ(VraxImagePicker::fileNameForTime(c.seconds), c.name) << c.seconds;
}

// The clock the module reads is the one that names the file.
TEST_F(PickerRequestTests, TheSavedFileIsNamedAfterTheClockRounded)
{
    struct Case {
        double milliseconds;
        const char* fileName;
    } cases[] = {
        { 1700000000123.6, "profile-1700000000124.jpg" },
        { 1700000000000.5, "profile-1700000000000.jpg" },
        { 1700000000001.5, "profile-1700000000002.jpg" },
    };
    for (auto& c : cases) {
        // Sets the module's clock to the exact seconds, then checks the name of the file it saves.
        double seconds = secondsFor(c.milliseconds);
        NSDate::setClockForTesting([seconds] { return seconds; });
        // Using the expected file name as the tag keeps each pass's log lines distinct.
        ask(c.fileName);
        picker()->userDidPick(pickOf(photo()));
        settle();
        ASSERT_NE(resolved(c.fileName), nullptr);
        EXPECT_EQ((*resolved(c.fileName))["result"]["assets"].asArray()[0]["fileName"], ScriptValue(c.fileName));
        EXPECT_TRUE(std::filesystem::exists(temporary / c.fileName));
    }
}

// Two saves within one millisecond share a name: the later file replaces the earlier.
TEST_F(PickerRequestTests, ASaveInTheSameMillisecondReplacesTheEarlierFile)
{
    // A fixed clock gives both saves the name profile-1700000000000.jpg.
    NSDate::setClockForTesting([] { return 1700000000.0; });
    ask("a");
    picker()->userDidPick(pickOf(photo()));
    settle();
    ask("b");
    // A 2 by 2 image, 16 bytes at four bytes per pixel, all set to 200. It differs from the sample
    // photo in size.
    auto small = std::make_shared<UIImage>(2, 2, std::vector<std::uint8_t>(16, 200), false);
    picker()->userDidPick(pickOf(small));
    settle();

    ASSERT_NE(resolved("b"), nullptr);
    auto& asset = (*resolved("b"))["result"]["assets"].asArray()[0];
    EXPECT_EQ(filesInTemporary(), std::vector<std::string> { "profile-1700000000000.jpg" });
    EXPECT_EQ(asset["fileSize"].asDouble(), static_cast<double>(std::filesystem::file_size(temporary / "profile-1700000000000.jpg")));
    // A width of 2 shows that "b"'s image replaced "a"'s under the shared name.
    EXPECT_EQ(UIImage::imageWithContentsOfFile((temporary / "profile-1700000000000.jpg").string())->width(), 2u);
}

} // namespace
} // namespace vrax::testing
