// The script host's crossings between native code and scripts, each beside a
// bare JavaScriptCore baseline doing the nearest equivalent on the same
// threads (plain worker threads and the engine's C API, no host):
//
//   promise round trip   the main thread has the script thread run
//                        `call({ didCancel: true })`, which calls a module's
//                        promise method; the module (on its own thread) hands
//                        the value back, the promise resolves and its `then`
//                        calls a synchronous native function that signals the
//                        main thread. Bare: a native function makes a deferred
//                        promise and hops to a second thread and back to
//                        resolve it.
//   event to listener    the main thread sends an event with a small body; a
//                        script listener calls a synchronous native function
//                        that signals the main thread. Bare: the script thread
//                        makes the body and calls the listener function.
//   pick result both ways  a picker-sized result turned into a script value
//                        and back. Bare: the same object built and read back
//                        property by property.
//
// The main thread waits on the signal itself. Sides alternate in every round.
//
//     result script_host.NAME_over_bare   the host's time over the bare baseline's (median of paired rounds)

#include "support/Measure.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSURL.h"
#include "platform/script/ScriptBridge.h"
#include "platform/script/ScriptModule.h"
#include "platform/script/ScriptRuntime.h"
#include "platform/script/ScriptValueConversion.h"
#include "platform/trace/Trace.h"

#include <condition_variable>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

using namespace vrax::bench;

namespace {

// A count the main thread waits on until another thread has raised it.
class Signal {
public:
    // The count is raised under the lock and the waiter is notified after the lock is released. A
    // raise that comes before the wait begins is still seen, because waitFor checks the count
    // itself.
    void raise()
    {
        {
            std::lock_guard guard(m_lock);
            ++m_count;
        }
        m_changed.notify_one();
    }
    // Callers read this before they start a crossing and wait for one more. For example, a count
    // of 5 makes the target 6.
    long count()
    {
        std::lock_guard guard(m_lock);
        return m_count;
    }
    // Returns true once the count has reached the target, and false if 10 seconds pass first. The
    // predicate also covers spurious wakeups.
    bool waitFor(long count)
    {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(10), [&] { return m_count >= count; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    long m_count = 0;
};

// The signal is never destroyed. A raise from a bridge or worker thread late in the process
// therefore never touches a destroyed mutex.
Signal& signal()
{
    static auto* s = new Signal;
    return *s;
}

// The host's side.

class BenchModule : public NSObject, public ScriptModule {
public:
    static void load() { vrax::script::registerModule<BenchModule>(); }
    static std::string moduleName() { return "BenchModule"; }
    static bool requiresMainQueueSetup() { return false; }

    // Resolves the promise with the argument unchanged, and never rejects it.
    VRAX_EXPORT_METHOD(0, "", "echo:(id)value resolver:(ResolveCallback)resolve rejecter:(RejectCallback)reject", false, echo_resolver_rejecter)
    void echo_resolver_rejecter(ScriptValue value, ResolveCallback resolve, RejectCallback) { resolve(std::move(value)); }

    VRAX_EXPORT_METHOD(1, "", "done:(double)count", true, done)
    ScriptValue done(double)
    {
        // The argument is ignored. Each call raises the signal once and returns an empty value.
        signal().raise();
        return ScriptValue();
    }
};

// Carries the same fields and values as `plain` in BM_PickResultBothWays, so both sides convert
// the same data.
ScriptValue pickResult()
{
    return ScriptValue::dictionary({
        { "didCancel", false },
        { "assets", ScriptValue::array({ ScriptValue::dictionary({
                        { "uri", "file:///tmp/profile-1765630000000.jpg" },
                        { "fileName", "profile-1765630000000.jpg" },
                        { "type", "image/jpeg" },
                        { "fileSize", 2483112u },
                    }) }) },
    });
}

class Delegate : public ScriptBridgeDelegate {
public:
    explicit Delegate(std::string path) : m_path(std::move(path)) { }
    // The bridge loads its bundle from the file path it was given.
    std::shared_ptr<NSURL> sourceURLForBridge(const std::shared_ptr<ScriptBridge>&) override { return NSURL::fileURLWithPath(m_path); }

private:
    std::string m_path;
};

// A bridge on a small bundle, with the trace thrown away.
std::shared_ptr<ScriptBridge> startBridge(const std::string& bundle)
{
    vrax::Trace::writeToFile("/dev/null");
    // The delegate lives in a heap slot that is never freed, so it stays alive after this function
    // returns. Each call replaces the previous delegate.
    static auto* delegate = new std::shared_ptr<Delegate>;
    TemporaryFolder folder;
    std::ofstream(folder.file("bench.jsbundle")) << bundle;
    *delegate = std::make_shared<Delegate>(folder.file("bench.jsbundle"));
    auto bridge = ScriptBridge::initWithDelegate_launchOptions(*delegate, {});
    // Lets the work the bridge's start queued on the main loop finish before any round is timed.
    vrax::dispatch::MainLoop::runUntilIdle();
    return bridge;
}

// The bare side.

// One thread running its tasks in order.
class Worker {
public:
    // m_thread is declared last, so it is built last and run() never sees the mutex, condition or
    // queue unconstructed.
    Worker()
        : m_thread([this] { run(); })
    {
    }
    ~Worker()
    {
        // The null task joins the end of the queue. Every task posted earlier runs before the
        // thread exits and is joined.
        post(nullptr);
        m_thread.join();
    }
    // A null task stops the worker.
    void post(std::function<void()> task)
    {
        {
            std::lock_guard guard(m_lock);
            m_tasks.push_back(std::move(task));
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock guard(m_lock);
                // The task runs after the lock is released, so a task may post to this worker or
                // another without deadlocking.
                m_wake.wait(guard, [&] { return !m_tasks.empty(); });
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            if (!task)
                return;
            task();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::thread m_thread;
};

// A context on a script thread of its own, with a module thread beside it.
// One at a time: its native functions find it as the current one.
class BareEngine {
public:
    // s_current is set before the functions are defined, so echo and done can find this engine.
    // onScriptThread blocks until the context and globals are ready, so the constructor returns
    // only then.
    BareEngine()
    {
        s_current = this;
        onScriptThread([this] {
            m_context = JSGlobalContextCreate(nullptr);
            define("echo", echo);
            define("done", done);
            // Matches the host bundle's `call`, and the host listener, which ignores its body and
            // calls `done`.
            evaluate("globalThis.call = value => echo(value).then(() => done(0));"
                     "globalThis.listener = body => done(0);");
            JSStringRef name = JSStringCreateWithUTF8CString("listener");
            m_listener = JSValueToObject(m_context, JSObjectGetProperty(m_context, JSContextGetGlobalObject(m_context), name, nullptr), nullptr);
            // Kept protected so the collector keeps the listener while it is held only from native
            // code.
            JSValueProtect(m_context, m_listener);
            JSStringRelease(name);
        });
    }
    ~BareEngine()
    {
        // The context is released on the script thread that made it, and the destructor waits for
        // that to finish before clearing s_current.
        onScriptThread([this] {
            JSValueUnprotect(m_context, m_listener);
            JSGlobalContextRelease(m_context);
        });
        s_current = nullptr;
    }

    void post(std::function<void(JSGlobalContextRef)> task)
    {
        // The task runs on the script thread and receives the engine's context.
        m_script.post([this, task = std::move(task)] { task(m_context); });
    }

    void evaluate(const char* source)
    {
        JSStringRef script = JSStringCreateWithUTF8CString(source);
        // Call this only on the script thread. A thrown exception is discarded.
        JSEvaluateScript(m_context, script, nullptr, nullptr, 1, nullptr);
        JSStringRelease(script);
    }

    JSObjectRef listener() const { return m_listener; }

private:
    void onScriptThread(std::function<void()> task)
    {
        std::promise<void> finished;
        // Capturing by reference is valid because the caller waits on `finished` until the task
        // has run.
        m_script.post([&] {
            task();
            finished.set_value();
        });
        finished.get_future().wait();
    }

    // Installs a global function of that name whose calls go to the given static callback.
    void define(const char* name, JSObjectCallAsFunctionCallback function)
    {
        JSStringRef text = JSStringCreateWithUTF8CString(name);
        JSObjectSetProperty(m_context, JSContextGetGlobalObject(m_context), text, JSObjectMakeFunctionWithCallback(m_context, text, function),
            kJSPropertyAttributeNone, nullptr);
        JSStringRelease(text);
    }

    // The static callbacks have no pointer of their own to an engine, so they use this one. Only
    // one BareEngine may exist at a time.
    static BareEngine* s_current;

    // echo(value): a promise that the module thread resolves with `value`.
    static JSValueRef echo(JSContextRef context, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[], JSValueRef*)
    {
        JSObjectRef resolve = nullptr;
        JSObjectRef promise = JSObjectMakeDeferredPromise(context, &resolve, nullptr, nullptr);
        // With no argument, the promise resolves with undefined.
        JSValueRef value = count ? arguments[0] : JSValueMakeUndefined(context);
        // resolve and value are protected while they wait on the module thread. They are
        // unprotected only after the promise is resolved on the script thread.
        JSValueProtect(context, resolve);
        JSValueProtect(context, value);
        auto* engine = s_current;
        // This is the hop to a second thread and back: the module worker posts the resolution to
        // the script worker, where the promise's `then` runs.
        engine->m_module.post([engine, resolve, value] {
            engine->post([resolve, value](JSGlobalContextRef context) {
                JSObjectCallAsFunction(context, resolve, nullptr, 1, &value, nullptr);
                JSValueUnprotect(context, resolve);
                JSValueUnprotect(context, value);
            });
        });
        return promise;
    }

    static JSValueRef done(JSContextRef context, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*)
    {
        signal().raise();
        return JSValueMakeUndefined(context);
    }

    Worker m_script;
    Worker m_module;
    JSGlobalContextRef m_context = nullptr;
    JSObjectRef m_listener = nullptr;
};
BareEngine* BareEngine::s_current = nullptr;

// Runs `side` and `bare` once each a round, in alternating order; fails the
// benchmark when either does not finish.
template<typename Side, typename Bare>
void pairedRounds(benchmark::State& state, const std::string& name, Side side, Bare bare)
{
    // Each pair goes into `samples`, and the report's ratio is the median of the per-round ratios
    // of the host time to the bare time.
    PairedSamples samples;
    for (auto _ : state) {
        double sideSeconds = 0, bareSeconds = 0;
        bool finished = true;
        // `finished` stays false once any run in the round fails.
        auto runSide = [&] { sideSeconds = secondsOf([&] { finished = side() && finished; }); };
        auto runBare = [&] { bareSeconds = secondsOf([&] { finished = bare() && finished; }); };
        // The round number, samples.size(), decides which side runs first.
        inAlternatingOrder(samples.size(), runSide, runBare);
        if (!finished) {
            fail(state, "a crossing did not finish in time");
            break;
        }
        samples.add(sideSeconds, bareSeconds);
        // Only the host's time counts as the benchmark's iteration time. The bare time goes into
        // the ratio.
        state.SetIterationTime(sideSeconds);
    }
    // After a failure the loop has stopped early, so nothing is reported.
    if (samples.size() != static_cast<std::size_t>(state.iterations()))
        return;
    state.counters["host_us"] = samples.medianSide() * 1e6;
    state.counters["bare_us"] = samples.medianBaseline() * 1e6;
    state.counters["ratio"] = samples.medianRatio();
    report("script_host." + name + "_over_bare", samples.medianRatio(),
        "rounds=" + std::to_string(samples.size()) + " " + attribute("host_us", samples.medianSide() * 1e6, 2) + " "
            + attribute("bare_us", samples.medianBaseline() * 1e6, 2));
}

void BM_PromiseRoundTrip(benchmark::State& state)
{
    auto bridge = startBridge(R"(
        globalThis.call = value => vrax.modules.BenchModule.echo(value).then(() => vrax.modules.BenchModule.done(0));
    )");
    BareEngine bare;
    pairedRounds(
        state, "promise_round_trip",
        [&] {
            // The target is taken before the crossing starts, so the raise this round causes
            // cannot be missed.
            long target = signal().count() + 1;
            // The script runs in the runtime through runAfterBundle instead of from the main
            // thread.
            bridge->runAfterBundle([](vrax::script::ScriptRuntime& runtime) { runtime.evaluate("call({ didCancel: true })", "bench"); });
            return signal().waitFor(target);
        },
        [&] {
            long target = signal().count() + 1;
            bare.post([&](JSGlobalContextRef) { bare.evaluate("call({ didCancel: true })"); });
            return signal().waitFor(target);
        });
    // Drains the main loop work the rounds left behind before the bridge is released.
    vrax::dispatch::MainLoop::runUntilIdle();
}
BENCHMARK(BM_PromiseRoundTrip)->UseManualTime()->MinTime(1.0);

void BM_EventToListener(benchmark::State& state)
{
    auto bridge = startBridge(R"(vrax.on("url", body => vrax.modules.BenchModule.done(0));)");
    BareEngine bare;
    pairedRounds(
        state, "event_to_listener",
        [&] {
            long target = signal().count() + 1;
            bridge->sendEvent("url", ScriptValue::dictionary({ { "url", "vrax://profile/42" } }));
            return signal().waitFor(target);
        },
        [&] {
            long target = signal().count() + 1;
            // The URL is copied into the task, and the body is built on the script thread each
            // round, as the host builds its event body.
            std::string url = "vrax://profile/42";
            bare.post([&bare, url](JSGlobalContextRef context) {
                JSObjectRef body = JSObjectMake(context, nullptr, nullptr);
                JSStringRef key = JSStringCreateWithUTF8CString("url");
                JSStringRef text = JSStringCreateWithUTF8CString(url.c_str());
                JSObjectSetProperty(context, body, key, JSValueMakeString(context, text), kJSPropertyAttributeNone, nullptr);
                JSStringRelease(key);
                JSStringRelease(text);
                JSValueRef argument = body;
                JSObjectCallAsFunction(context, bare.listener(), nullptr, 1, &argument, nullptr);
            });
            return signal().waitFor(target);
        });
    vrax::dispatch::MainLoop::runUntilIdle();
}
BENCHMARK(BM_EventToListener)->UseManualTime()->MinTime(1.0);

// The bare side's picker result: plain fields, built into a script object and read back.
struct Asset {
    std::string uri, fileName, type;
    double fileSize;
};
struct PickResult {
    bool didCancel;
    std::vector<Asset> assets;
};

// Caches one JSStringRef for each property name and finds it by a linear search on the text. For
// example, "uri" is created on first use and reused after that, so the bare side does not pay for
// name strings in every round. All cached names are released with the cache.
class Properties {
public:
    explicit Properties(JSContextRef context) : m_context(context) { }
    ~Properties()
    {
        for (auto& [name, string] : m_names)
            JSStringRelease(string);
    }
    JSStringRef name(const char* text)
    {
        for (auto& [known, string] : m_names) {
            if (known == text)
                return string;
        }
        m_names.emplace_back(text, JSStringCreateWithUTF8CString(text));
        return m_names.back().second;
    }
    void setText(JSObjectRef object, const char* key, const std::string& value)
    {
        JSStringRef text = JSStringCreateWithUTF8CString(value.c_str());
        JSObjectSetProperty(m_context, object, name(key), JSValueMakeString(m_context, text), kJSPropertyAttributeNone, nullptr);
        JSStringRelease(text);
    }
    std::string text(JSObjectRef object, const char* key)
    {
        JSStringRef string = JSValueToStringCopy(m_context, JSObjectGetProperty(m_context, object, name(key), nullptr), nullptr);
        std::string result(JSStringGetMaximumUTF8CStringSize(string), '\0');
        // JSStringGetUTF8CString counts the terminating zero. For "image/jpeg" it returns 11, so
        // the string is cut back to 10 characters.
        result.resize(JSStringGetUTF8CString(string, result.data(), result.size()) - 1);
        JSStringRelease(string);
        return result;
    }

private:
    JSContextRef m_context;
    std::vector<std::pair<std::string, JSStringRef>> m_names;
};

// Builds the object with one entry per asset, then reads every field back into a new PickResult.
// The array's size is taken from its "length" property.
PickResult bareBothWays(JSContextRef context, Properties& properties, const PickResult& result)
{
    JSObjectRef object = JSObjectMake(context, nullptr, nullptr);
    JSObjectSetProperty(context, object, properties.name("didCancel"), JSValueMakeBoolean(context, result.didCancel), kJSPropertyAttributeNone, nullptr);
    std::vector<JSValueRef> assets;
    for (auto& asset : result.assets) {
        JSObjectRef entry = JSObjectMake(context, nullptr, nullptr);
        properties.setText(entry, "uri", asset.uri);
        properties.setText(entry, "fileName", asset.fileName);
        properties.setText(entry, "type", asset.type);
        JSObjectSetProperty(context, entry, properties.name("fileSize"), JSValueMakeNumber(context, asset.fileSize), kJSPropertyAttributeNone, nullptr);
        assets.push_back(entry);
    }
    JSObjectSetProperty(context, object, properties.name("assets"), JSObjectMakeArray(context, assets.size(), assets.data(), nullptr),
        kJSPropertyAttributeNone, nullptr);

    PickResult back;
    back.didCancel = JSValueToBoolean(context, JSObjectGetProperty(context, object, properties.name("didCancel"), nullptr));
    JSObjectRef array = JSValueToObject(context, JSObjectGetProperty(context, object, properties.name("assets"), nullptr), nullptr);
    auto length = static_cast<unsigned>(JSValueToNumber(context, JSObjectGetProperty(context, array, properties.name("length"), nullptr), nullptr));
    for (unsigned i = 0; i < length; ++i) {
        JSObjectRef entry = JSValueToObject(context, JSObjectGetPropertyAtIndex(context, array, i, nullptr), nullptr);
        back.assets.push_back({ properties.text(entry, "uri"), properties.text(entry, "fileName"), properties.text(entry, "type"),
            JSValueToNumber(context, JSObjectGetProperty(context, entry, properties.name("fileSize"), nullptr), nullptr) });
    }
    return back;
}

void BM_PickResultBothWays(benchmark::State& state)
{
    // Each side repeats the conversion 16 times a round, so one sample is 16 round trips.
    constexpr int kBatch = 16;
    // Both sides use this runtime's context and run on the calling thread, with no crossing to
    // another thread.
    vrax::script::ScriptRuntime runtime;
    JSContextRef context = runtime.context();
    auto value = pickResult();
    PickResult plain { false, { { "file:///tmp/profile-1765630000000.jpg", "profile-1765630000000.jpg", "image/jpeg", 2483112 } } };
    Properties properties(context);
    pairedRounds(
        state, "pick_result_both_ways",
        [&] {
            bool ok = true;
            for (int i = 0; i < kBatch; ++i) {
                std::string error;
                auto back = vrax::script::fromJSValue(context, vrax::script::toJSValue(context, value), error);
                // The host side must give back a value equal to the one it started from.
                ok = back && *back == value && ok;
            }
            return ok;
        },
        [&] {
            bool ok = true;
            for (int i = 0; i < kBatch; ++i) {
                auto back = bareBothWays(context, properties, plain);
                // The bare side checks only the asset count and the file size.
                ok = back.assets.size() == 1 && back.assets[0].fileSize == plain.assets[0].fileSize && ok;
            }
            return ok;
        });
}
BENCHMARK(BM_PickResultBothWays)->UseManualTime()->MinTime(1.0);

} // namespace

VRAX_LOAD_MODULE(BenchModule)

VRAX_BENCHMARK_MAIN()
