/*
 * Connects native modules to a JavaScriptCore script runtime, carrying calls, promise results,
 * events and component starts between the two sides. `setUp` registers module classes and their
 * exported methods, sorted by name. `install` then hands the script a `host` object and a table
 * whose order gives the module and method indices that `callModule` later receives. Module
 * instances are made on first need, each with a method queue. Promise settlements, event
 * deliveries and observer checks hop to `m_scriptQueue` before they touch the runtime. Listener
 * and observer bookkeeping is shared across threads under `m_eventLock`, and `detach` turns every
 * later runtime call into a no-op.
 */
#include "ScriptHost.h"

#include "ScriptBridge.h"
#include "ScriptValueConversion.h"
#include "platform/trace/Trace.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace vrax::script {

namespace {

// The script side of the host: defines `vrax` and answers the hooks through
// which the native side starts components, delivers events and settles promises.
constexpr const char* preludeSource =
#include "ScriptHostPrelude.js.inc"
    ;

// Set as the `code` property of the Error thrown into the script when a call's arguments are
// rejected before any module code runs.
const char* const invalidArgumentsCode = "E_INVALID_ARGUMENTS";
// Set as the `code` when setting up the module or running its method throws; a promise-style call
// rejects with it as well.
const char* const nativeExceptionCode = "E_NATIVE_EXCEPTION";

// Reads back the `ScriptHost` given as private data to `JSObjectMake` in `install`; valid only for
// the host object made there.
ScriptHost* hostOf(JSObjectRef object)
{
    return static_cast<ScriptHost*>(JSObjectGetPrivate(object));
}

// A missing argument reads as an empty string, so callers need no count check of their own.
std::string argumentText(JSContextRef context, size_t count, const JSValueRef arguments[], size_t index)
{
    return index < count ? toStdString(context, arguments[index]) : std::string();
}

JSValueRef getProperty(JSContextRef context, JSObjectRef object, const char* name)
{
    JSStringHolder propertyName(name);
    return JSObjectGetProperty(context, object, propertyName.get(), nullptr);
}

// What the exception being handled says; call inside a catch block only.
std::string currentExceptionText()
{
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

// Example: 1 gives "1 argument", while 0 and 2 give "0 arguments" and "2 arguments".
std::string countText(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " argument" : " arguments");
}

// A whole number of a range's end, exactly (2^64 - 1 is no double).
std::string wholeNumberText(long double number)
{
    // 48 characters hold any `%.0Lf` rendering of a 64-bit bound with room to spare.
    char text[48];
    std::snprintf(text, sizeof text, "%.0Lf", number);
    return text;
}

// Why the argument does not fit the type, or empty when it does. `parameter`:
// what the member function's parameter holds.
std::string misfit(JSContextRef context, JSValueRef value, ArgumentType type, IntegerRange parameter)
{
    // JavaScript null and undefined both count as "no value": they pass for the object-like types
    // but not for Boolean, Double or the integer types.
    bool isNullish = JSValueIsUndefined(context, value) || JSValueIsNull(context, value);
    bool isFunction = JSValueIsObject(context, value) && JSObjectIsFunction(context, JSValueToObject(context, value, nullptr));
    bool fits = false;
    switch (type) {
    case ArgumentType::Dictionary:
        fits = isNullish || (JSValueIsObject(context, value) && !JSValueIsArray(context, value) && !isFunction);
        break;
    case ArgumentType::Array:
        fits = isNullish || JSValueIsArray(context, value);
        break;
    case ArgumentType::String:
        fits = isNullish || JSValueIsString(context, value);
        break;
    case ArgumentType::NumberObject:
        fits = isNullish || JSValueIsNumber(context, value);
        break;
    case ArgumentType::Any:
        fits = !isFunction;
        break;
    case ArgumentType::Boolean:
        fits = JSValueIsBoolean(context, value);
        break;
    case ArgumentType::Double:
        fits = JSValueIsNumber(context, value);
        break;
    case ArgumentType::Integer:
    case ArgumentType::UnsignedInteger:
    case ArgumentType::Int: {
        // A non-number becomes 0.5, which is not whole, so it fails the check and falls through to
        // the "must be" text below instead of the range message.
        double number = JSValueIsNumber(context, value) ? JSValueToNumber(context, value, nullptr) : 0.5;
        fits = std::isfinite(number) && std::trunc(number) == number;
        // The allowed range is the overlap of the script-side type's range and the parameter's own
        // range. For example, lowest 0 with end 256 from the parameter narrows a wider type range
        // to "from 0 to 255". `end` is exclusive, hence the `- 1` when printing.
        IntegerRange range = integerRange(type);
        range = { std::max(range.lowest, parameter.lowest), std::min(range.end, parameter.end) };
        if (fits && !range.contains(number)) {
            return "must be a whole number from " + wholeNumberText(range.lowest) + " to " + wholeNumberText(static_cast<long double>(range.end) - 1)
                + " (" + argumentTypeName(type) + "), not " + toStdString(context, value);
        }
        break;
    }
    case ArgumentType::Resolve:
    case ArgumentType::Reject:
        break;
    }
    // Reached with `fits` false by a value of the wrong kind or a non-whole number; the range
    // message above returns early.
    if (fits)
        return {};
    // Names the kind of value received. Null and undefined are tested first, and a function before
    // other objects, since a function is also an object.
    const char* got = isNullish ? (JSValueIsNull(context, value) ? "null" : "undefined")
        : isFunction ? "a function"
        : JSValueIsArray(context, value) ? "an array"
        : JSValueIsObject(context, value) ? "an object"
        : JSValueIsString(context, value) ? "a string"
        : JSValueIsBoolean(context, value) ? "a boolean"
        : JSValueIsNumber(context, value) ? "a number"
                                          : "another kind of value";
    return std::string("must be ") + argumentTypeExpectation(type) + " (" + argumentTypeName(type) + "), not " + got;
}

} // namespace

// The native functions `vrax` calls, as members of the `host` object it gets.
struct ScriptHost::NativeCalls {
    // Expects module index, method index, argument array and call ID, in that order. With fewer
    // than four arguments it returns undefined without raising anything.
    static JSValueRef callModule(JSContextRef context, JSObjectRef, JSObjectRef self, size_t count, const JSValueRef arguments[], JSValueRef* exception)
    {
        if (count < 4)
            return JSValueMakeUndefined(context);
        // Indices arrive as JavaScript numbers and are truncated to `size_t`;
        // `ScriptHost::callModule` bounds-checks them.
        auto index = [&](size_t i) { return static_cast<std::size_t>(JSValueToNumber(context, arguments[i], nullptr)); };
        return hostOf(self)->callModule(context, index(0), index(1), arguments[2], JSValueToNumber(context, arguments[3], nullptr), exception);
    }

    static JSValueRef addListener(JSContextRef context, JSObjectRef, JSObjectRef self, size_t count, const JSValueRef arguments[], JSValueRef*)
    {
        // Returns the listener ID as a number so the script can pass it back to `removeListener`.
        return JSValueMakeNumber(context, static_cast<double>(hostOf(self)->addListener(argumentText(context, count, arguments, 0))));
    }

    static JSValueRef removeListener(JSContextRef context, JSObjectRef, JSObjectRef self, size_t count, const JSValueRef arguments[], JSValueRef*)
    {
        // A call without an ID does nothing, and an unknown ID is ignored further down.
        if (count >= 1)
            hostOf(self)->removeListener(static_cast<std::uint64_t>(JSValueToNumber(context, arguments[0], nullptr)));
        return JSValueMakeUndefined(context);
    }

    static JSValueRef reportError(JSContextRef context, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[], JSValueRef*)
    {
        Trace::record("script.error", ScriptValue::dictionary({
            { "source", argumentText(context, count, arguments, 0) },
            { "name", argumentText(context, count, arguments, 1) },
            { "message", argumentText(context, count, arguments, 2) },
        }));
        return JSValueMakeUndefined(context);
    }

    static JSValueRef log(JSContextRef context, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[], JSValueRef*)
    {
        // The message as console.log shows it: an object as JSON, not "[object Object]".
        auto fields = ScriptValue::dictionary({ { "message", logText(context, count >= 1 ? arguments[0] : JSValueMakeUndefined(context)) } });
        // Details are optional. When they cannot be converted to a `ScriptValue`, their string
        // form is recorded instead, so a log call never fails on them.
        if (count >= 2 && !JSValueIsUndefined(context, arguments[1])) {
            std::string error;
            auto details = fromJSValue(context, arguments[1], error);
            fields.set("details", details ? std::move(*details) : ScriptValue(toStdString(context, arguments[1])));
        }
        Trace::record("script.log", std::move(fields));
        return JSValueMakeUndefined(context);
    }
};

// One promise-style call's pair of callbacks: the first settle counts.
class ScriptHost::Settlement {
public:
    // Holds the host weakly, so a pending module callback does not keep a torn-down host alive.
    Settlement(std::weak_ptr<ScriptHost> host, double callID, std::string module, std::string method)
        : m_host(std::move(host))
        , m_callID(callID)
        , m_module(std::move(module))
        , m_method(std::move(method))
    {
    }

    // Lets the method-queue catch handler skip its own reject once the method has already settled
    // the promise.
    bool isSettled() const { return m_settled.load(); }

    void settle(bool resolved, ScriptValue value, std::string code, std::string message, const std::shared_ptr<NSError>& error)
    {
        // `exchange` makes the first caller win even when resolve and reject race on different
        // threads; later calls are only traced.
        if (m_settled.exchange(true)) {
            Trace::record("promise.settleIgnored", ScriptValue::dictionary({
                { "module", m_module },
                { "method", m_method },
                { "callback", resolved ? "resolve" : "reject" },
                { "message", "the promise was already settled: only the first call of its resolve or reject callback counts" },
            }));
            return;
        }
        auto host = m_host.lock();
        // A host already destroyed drops the result silently; the duplicate check above still ran.
        if (!host)
            return;
        ScriptValue nativeError;
        // Error fields are read here, on the calling thread, so only plain `ScriptValue` data is
        // moved to the script queue.
        if (error) {
            nativeError = ScriptValue::dictionary({
                { "domain", error->domain() },
                { "code", static_cast<long long>(error->code()) },
                { "localizedDescription", error->localizedDescription() },
            });
        }
        // The runtime is touched only on `m_scriptQueue`, so the settle hook runs there, whatever
        // thread the module called back on.
        host->m_scriptQueue->async([host, callID = m_callID, module = m_module, method = m_method, resolved, value = std::move(value),
                                       code = std::move(code), message = std::move(message), nativeError = std::move(nativeError)] {
            host->settle(callID, module, method, resolved, value, code, message, nativeError);
        });
    }

private:
    std::weak_ptr<ScriptHost> m_host;
    double m_callID;
    std::string m_module;
    std::string m_method;
    // Starts false and becomes true exactly once, on the first `settle`.
    std::atomic<bool> m_settled { false };
};

ScriptHost::ScriptHost(std::shared_ptr<DispatchQueue> scriptQueue)
    : m_scriptQueue(std::move(scriptQueue))
{
}

ScriptHost::~ScriptHost() = default;

// Must run on the main thread, before `install`, because `install` builds the script's module
// table from `m_modules`. Modules flagged for main-queue setup are made here, at the end.
void ScriptHost::setUp(const std::weak_ptr<ScriptBridge>& bridge)
{
    assertIsMainThread();
    m_bridge = bridge;
    for (auto& moduleClass : registeredModuleClasses()) {
        auto module = std::make_unique<Module>();
        module->moduleClass = moduleClass;
        module->name = moduleClass.moduleName();
        // A module without its own name is exposed under its class name.
        if (module->name.empty())
            module->name = moduleClass.className;
        auto refuse = [&](const std::string& record, const std::string& message) {
            std::fprintf(stderr, "vrax: module %s: %s refused: %s\n", module->name.c_str(), record.c_str(), message.c_str());
            Trace::record("bridge.moduleError", ScriptValue::dictionary({ { "module", module->name }, { "record", record }, { "message", message } }));
        };
        // The first class registered under a name keeps it; a later class with the same name is
        // refused and left out entirely.
        if (auto* existing = findModule(module->name)) {
            refuse("class " + moduleClass.className, "the module name is already taken by class " + existing->moduleClass.className);
            continue;
        }
        // Each export is validated on its own: a bad signature, an invoker that does not match it,
        // or a duplicate script name drops only that method, not the module.
        for (auto& entry : moduleClass.exports) {
            const ScriptMethodExport* record = entry.record();
            std::string label = "record vraxExport_" + std::to_string(entry.number) + " (\"" + (record->signature ? record->signature : "") + "\")";
            auto parsed = parseMethodSignature(record->scriptName, record->signature);
            if (auto* error = std::get_if<std::string>(&parsed)) {
                refuse(label, *error);
                continue;
            }
            Method method;
            method.signature = std::get<MethodSignature>(std::move(parsed));
            method.scriptName = method.signature.scriptName;
            method.signatureText = record->signature;
            method.isSynchronous = record->isSynchronous;
            method.invoker = entry.invoker;
            if (auto error = checkInvoker(method.signature, method.invoker, method.isSynchronous); !error.empty()) {
                refuse(label, error);
                continue;
            }
            bool taken = std::any_of(module->methods.begin(), module->methods.end(), [&](auto& other) { return other.scriptName == method.scriptName; });
            if (taken) {
                refuse(label, "the script name \"" + method.scriptName + "\" is already taken by another record of the module");
                continue;
            }
            module->methods.push_back(std::move(method));
        }
        m_modules.push_back(std::move(module));
    }
    // Sorting fixes the module indices the script uses, so the table published by `install` must
    // come from this same order.
    std::sort(m_modules.begin(), m_modules.end(), [](auto& a, auto& b) { return a->name < b->name; });

    ScriptValue::Array names;
    for (auto& module : m_modules)
        names.push_back(module->name);
    Trace::record("bridge.modules", ScriptValue::dictionary({ { "modules", std::move(names) } }));

    // Runs after sorting and tracing, so a module that fails setup here is logged but stays
    // registered and is tried again on next use.
    for (auto& module : m_modules) {
        if (module->moduleClass.requiresMainQueueSetup())
            instanceOrNull(*module);
    }
}

ScriptHost::Module* ScriptHost::findModule(const std::string& name) const
{
    for (auto& module : m_modules) {
        if (module->name == name)
            return module.get();
    }
    return nullptr;
}

// Creates the module on first use and then returns the cached instance and queue. Every caller
// gets the same pair once setup has succeeded.
std::pair<std::shared_ptr<ScriptModule>, std::shared_ptr<DispatchQueue>> ScriptHost::instanceOf(Module& module)
{
    // The lock is held through set-up, so a module that asks for itself from
    // there (directly or through another module) would wait for itself forever.
    if (module.settingUpOn.load() == std::this_thread::get_id())
        throw std::logic_error("the module was asked for during its own set-up (its constructor, setBridge or methodQueue)");
    std::lock_guard guard(module.lock);
    if (!module.instance) {
        module.settingUpOn = std::this_thread::get_id();
        // Clears `settingUpOn` on every exit, including a throw from `create`, `setBridge` or
        // `methodQueue`.
        struct Done {
            Module& module;
            ~Done() { module.settingUpOn = std::thread::id(); }
        } done { module };
        // Kept only once fully set up: a failed set-up is tried again on the next need.
        auto instance = module.moduleClass.create();
        // A null instance throws, so `instanceOrNull` reports it and the next use tries again.
        if (!instance)
            throw std::logic_error("the module class made no instance");
        Trace::record("module.create", ScriptValue::dictionary({ { "module", module.name } }));
        instance->setBridge(m_bridge);
        auto queue = instance->methodQueue();
        // A module that names no queue of its own gets a serial queue named after the module.
        if (!queue)
            queue = DispatchQueue::createSerial(module.name);
        // Stored only after `setBridge` and `methodQueue` succeed, so a half-set-up instance is
        // never cached.
        module.instance = std::move(instance);
        module.methodQueue = std::move(queue);
    }
    return { module.instance, module.methodQueue };
}

// Turns any setup exception into a pair of nulls and puts the message in `failure` when it is
// given. Callers check `first` for null.
std::pair<std::shared_ptr<ScriptModule>, std::shared_ptr<DispatchQueue>> ScriptHost::instanceOrNull(Module& module, std::string* failure)
{
    try {
        return instanceOf(module);
    } catch (...) {
        std::string message = "setting the module up failed: " + currentExceptionText();
        std::fprintf(stderr, "vrax: module %s: %s\n", module.name.c_str(), message.c_str());
        Trace::record("module.setupError", ScriptValue::dictionary({ { "module", module.name }, { "message", message } }));
        if (failure)
            *failure = std::move(message);
        return {};
    }
}

std::vector<std::string> ScriptHost::moduleNames() const
{
    std::vector<std::string> names;
    for (auto& module : m_modules)
        names.push_back(module->name);
    return names;
}

// Makes the module if needed; an unknown name or a failed setup yields null.
std::shared_ptr<ScriptModule> ScriptHost::moduleForName(const std::string& name)
{
    auto* module = findModule(name);
    return module ? instanceOrNull(*module).first : nullptr;
}

// Searches by native class name rather than module name, which differs for modules that choose
// their own name; returns the first match.
std::shared_ptr<ScriptModule> ScriptHost::moduleForClassName(const std::string& className)
{
    for (auto& module : m_modules) {
        if (module->moduleClass.className == className)
            return instanceOrNull(*module).first;
    }
    return nullptr;
}

// Returns nothing on success, otherwise a message saying which stage of loading the script side
// failed. It keeps a raw pointer to `runtime` until `detach`.
std::optional<std::string> ScriptHost::install(ScriptRuntime& runtime)
{
    JSGlobalContextRef context = runtime.context();
    m_runtime = &runtime;

    // The table ends with a null entry, as `JSClassDefinition` requires; each function reads the
    // host back through `hostOf`.
    static const JSStaticFunction functions[] = {
        { "callModule", NativeCalls::callModule, kJSPropertyAttributeReadOnly },
        { "addListener", NativeCalls::addListener, kJSPropertyAttributeReadOnly },
        { "removeListener", NativeCalls::removeListener, kJSPropertyAttributeReadOnly },
        { "reportError", NativeCalls::reportError, kJSPropertyAttributeReadOnly },
        { "log", NativeCalls::log, kJSPropertyAttributeReadOnly },
        { nullptr, nullptr, 0 },
    };
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.className = "VraxHost";
    definition.staticFunctions = functions;
    JSClassRef hostClass = JSClassCreate(&definition);
    // The runtime goes before the host (detach), so the raw pointer stays good.
    JSObjectRef hostObject = JSObjectMake(context, hostClass, this);
    // The class can be released once the object is made, since the object keeps what it needs.
    JSClassRelease(hostClass);

    // One entry per module, in `m_modules` order, each listing its methods in `methods` order. A
    // script call passes back the positions within these two lists as the module and method
    // indices.
    ScriptValue::Array table;
    for (auto& module : m_modules) {
        ScriptValue::Array methods;
        for (auto& method : module->methods) {
            // A synchronous method counts as "sync" even if its signature is promise-style,
            // matching the order of checks in `callModule`.
            const char* kind = method.isSynchronous ? "sync" : method.signature.isPromise ? "promise" : "async";
            methods.push_back(ScriptValue::dictionary({ { "name", method.scriptName }, { "kind", kind } }));
        }
        table.push_back(ScriptValue::dictionary({ { "name", module->name }, { "methods", std::move(methods) } }));
    }
    JSStringHolder tableName("moduleTable");
    JSObjectSetProperty(context, hostObject, tableName.get(), toJSValue(context, ScriptValue(std::move(table))), kJSPropertyAttributeReadOnly, nullptr);

    JSStringHolder source(preludeSource);
    JSStringHolder sourceURL(hostSourceURL);
    JSValueRef exception = nullptr;
    // The prelude must evaluate to a function, which is then called with the host object and has
    // to return the hooks object.
    JSValueRef prelude = JSEvaluateScript(context, source.get(), nullptr, sourceURL.get(), 1, &exception);
    if (exception || !prelude || !JSValueIsObject(context, prelude))
        return "the host's script side did not load: " + (exception ? runtime.describeException(exception) : std::string("no function"));
    JSValueRef argument = hostObject;
    JSValueRef hooks = JSObjectCallAsFunction(context, JSValueToObject(context, prelude, nullptr), nullptr, 1, &argument, &exception);
    if (exception || !hooks || !JSValueIsObject(context, hooks))
        return "the host's script side did not start: " + (exception ? runtime.describeException(exception) : std::string("no hooks"));
    // The hooks are kept in `m_hooks` for `callHook`; `detach` releases them.
    m_hooks = ProtectedJSValue(context, hooks);
    return std::nullopt;
}

// After this, `callHook` returns null, so `settle`, `deliver` and `startComponent` do nothing; it
// must run before the runtime goes away.
void ScriptHost::detach()
{
    m_hooks.reset();
    m_runtime = nullptr;
}

// Returns null when detached or when the hook throws. A thrown exception is described into
// `thrown` if given, and is otherwise dropped.
JSValueRef ScriptHost::callHook(const char* hook, std::initializer_list<JSValueRef> arguments, std::string* thrown)
{
    if (!m_runtime || !m_hooks)
        return nullptr;
    JSContextRef context = m_runtime->context();
    JSObjectRef hooks = JSValueToObject(context, m_hooks.get(), nullptr);
    JSObjectRef function = JSValueToObject(context, getProperty(context, hooks, hook), nullptr);
    std::vector<JSValueRef> values(arguments);
    JSValueRef exception = nullptr;
    JSValueRef result = JSObjectCallAsFunction(context, function, hooks, values.size(), values.data(), &exception);
    if (exception) {
        if (thrown)
            *thrown = m_runtime->describeException(exception);
        return nullptr;
    }
    return result;
}

// Requires an attached runtime. Makes a JavaScript Error whose `code` property carries one of the
// codes above.
JSValueRef ScriptHost::makeError(const std::string& code, const std::string& message)
{
    JSContextRef context = m_runtime->context();
    JSValueRef messageValue = toJSValue(context, message);
    JSObjectRef error = JSObjectMakeError(context, 1, &messageValue, nullptr);
    JSStringHolder codeName("code");
    JSObjectSetProperty(context, error, codeName.get(), toJSValue(context, code), kJSPropertyAttributeNone, nullptr);
    return error;
}

JSValueRef ScriptHost::callModule(JSContextRef context, std::size_t moduleIndex, std::size_t methodIndex, JSValueRef argumentArray,
    double callID, JSValueRef* exception)
{
    // Out-of-range indices return undefined without raising anything in the script.
    if (moduleIndex >= m_modules.size() || methodIndex >= m_modules[moduleIndex]->methods.size())
        return JSValueMakeUndefined(context);
    auto& module = *m_modules[moduleIndex];
    auto& method = module.methods[methodIndex];

    // Raises an Error in the script, prefixed with "module.method: ", and traces the same text.
    auto fail = [&](const std::string& message) -> JSValueRef {
        std::string text = module.name + "." + method.scriptName + ": " + message;
        Trace::record("module.callError", ScriptValue::dictionary({ { "module", module.name }, { "method", method.scriptName }, { "message", text } }));
        *exception = makeError(invalidArgumentsCode, text);
        return JSValueMakeUndefined(context);
    };

    JSObjectRef array = JSValueToObject(context, argumentArray, nullptr);
    auto given = static_cast<std::size_t>(JSValueToNumber(context, getProperty(context, array, "length"), nullptr));
    auto expected = method.signature.scriptArgumentCount();
    // The count must match exactly. For example, a two-argument method called with three gives
    // "expects 2 arguments, got 3".
    if (given != expected)
        return fail("expects " + countText(expected) + ", got " + std::to_string(given));
    std::vector<ScriptValue> values;
    // Every argument is checked against its declared type and range before conversion; the first
    // failure is reported with its 1-based position.
    for (std::size_t i = 0; i < expected; ++i) {
        JSValueRef argument = JSObjectGetPropertyAtIndex(context, array, static_cast<unsigned>(i), nullptr);
        if (auto why = misfit(context, argument, method.signature.arguments[i], method.invoker.ranges[i]); !why.empty())
            return fail("argument " + std::to_string(i + 1) + " " + why);
        std::string error;
        auto value = fromJSValue(context, argument, error);
        if (!value)
            return fail("argument " + std::to_string(i + 1) + ": " + error);
        values.push_back(std::move(*value));
    }
    Trace::record("module.call", ScriptValue::dictionary({ { "module", module.name }, { "method", method.scriptName }, { "arguments", ScriptValue(values) } }));

    std::string failure;
    // The module is made on first call, on the script's thread, so a failure to set it up surfaces
    // as a thrown error here.
    auto [instance, queue] = instanceOrNull(module, &failure);
    if (!instance) {
        // Thrown into the script; a promise-style call's promise rejects with it.
        *exception = makeError(nativeExceptionCode, module.name + "." + method.scriptName + " failed: " + failure);
        return JSValueMakeUndefined(context);
    }
    // Synchronous methods run right here on the calling thread, not on the module's queue, and
    // their result is returned directly.
    if (method.isSynchronous) {
        try {
            ScriptValue result = method.invoker.invoke(*instance, values, {}, {});
            return toJSValue(context, result);
        } catch (...) {
            std::string message = currentExceptionText();
            Trace::record("module.exception", ScriptValue::dictionary({ { "module", module.name }, { "method", method.scriptName }, { "message", message } }));
            *exception = makeError(nativeExceptionCode, module.name + "." + method.scriptName + " failed: " + message);
            return JSValueMakeUndefined(context);
        }
    }

    std::shared_ptr<Settlement> settlement;
    ResolveCallback resolve;
    RejectCallback reject;
    // Only promise-style methods get callbacks; for the others, `resolve` and `reject` stay empty
    // and their results never reach the script.
    if (method.signature.isPromise) {
        settlement = std::make_shared<Settlement>(weak_from_this(), callID, module.name, method.scriptName);
        resolve = [settlement](ScriptValue value) { settlement->settle(true, std::move(value), {}, {}, nullptr); };
        reject = [settlement](const std::string& code, const std::string& message, const std::shared_ptr<NSError>& error) {
            settlement->settle(false, {}, code, message, error);
        };
    }
    // Always asynchronous, so the script has its promise before the method runs.
    // `instance = instance`: clang (the fuzz build) cannot capture a structured binding by name.
    queue->async([instance = instance, invoker = method.invoker, values = std::move(values), resolve, reject, settlement, moduleName = module.name,
                     methodName = method.scriptName]() mutable {
        try {
            invoker.invoke(*instance, values, resolve, reject);
        } catch (...) {
            std::string message = currentExceptionText();
            Trace::record("module.exception", ScriptValue::dictionary({ { "module", moduleName }, { "method", methodName }, { "message", message } }));
            // A throw after the method settled its promise, or from a method that is not
            // promise-style, is only traced.
            if (settlement && !settlement->isSettled())
                reject(nativeExceptionCode, moduleName + "." + methodName + " failed: " + message, nullptr);
        }
    });
    return JSValueMakeUndefined(context);
}

// Runs on the script queue, posted by `Settlement::settle`. It hands the call ID and outcome to
// the script's `settle` hook, which matches them to the waiting promise.
void ScriptHost::settle(double callID, const std::string& module, const std::string& method, bool resolved, const ScriptValue& value,
    const std::string& code, const std::string& message, const ScriptValue& nativeError)
{
    if (!m_runtime)
        return;
    if (resolved)
        Trace::record("promise.resolve", ScriptValue::dictionary({ { "module", module }, { "method", method }, { "value", value } }));
    else
        Trace::record("promise.reject", ScriptValue::dictionary({ { "module", module }, { "method", method }, { "code", code }, { "message", message } }));
    JSContextRef context = m_runtime->context();
    std::string thrown;
    // `nativeError` is a null `ScriptValue` when the module passed no error.
    callHook("settle",
        { JSValueMakeNumber(context, callID), JSValueMakeBoolean(context, resolved), toJSValue(context, value), toJSValue(context, code),
            toJSValue(context, message), toJSValue(context, nativeError) },
        &thrown);
    // A throw from the hook cannot reach the module any more, so it is only traced.
    if (!thrown.empty())
        Trace::record("script.error", ScriptValue::dictionary({ { "source", "promise" }, { "name", module + "." + method }, { "message", thrown } }));
}

// Starts the named component only when the script's `has` hook says it is registered; otherwise it
// records a trace and returns.
void ScriptHost::startComponent(const std::string& name, const ScriptValue& properties, std::uint64_t rootTag)
{
    if (!m_runtime)
        return;
    JSContextRef context = m_runtime->context();
    JSValueRef nameValue = toJSValue(context, name);
    JSValueRef registered = callHook("has", { nameValue });
    if (!registered || !JSValueToBoolean(context, registered)) {
        Trace::record("component.error", ScriptValue::dictionary({
            { "component", name },
            { "tag", static_cast<unsigned long long>(rootTag) },
            { "message", "no component is registered under the name \"" + name + "\"" },
        }));
        return;
    }
    // Null properties become an empty dictionary, so the component always receives an object.
    ScriptValue props = properties.isNull() ? ScriptValue::dictionary() : properties;
    Trace::record("component.start", ScriptValue::dictionary({ { "component", name }, { "tag", static_cast<unsigned long long>(rootTag) }, { "props", props } }));
    std::string thrown;
    // `rootTag` travels as a JavaScript number, which is exact only up to 2^53.
    callHook("start", { nameValue, toJSValue(context, props), JSValueMakeNumber(context, static_cast<double>(rootTag)) }, &thrown);
    if (!thrown.empty()) {
        Trace::record("component.error", ScriptValue::dictionary({
            { "component", name },
            { "tag", static_cast<unsigned long long>(rootTag) },
            { "message", "the component threw: " + thrown },
        }));
    }
}

// Returns the number of listeners found at send time. `delivered` later receives the count the
// script reports, which can differ if listeners change in between. With no listeners, nothing is
// posted and `delivered` is never called.
std::size_t ScriptHost::sendEvent(const std::string& name, ScriptValue body, std::function<void(std::size_t)> delivered)
{
    // IDs are copied under the lock, so delivery on the script queue does not read `m_listeners`
    // there.
    std::vector<std::uint64_t> ids;
    {
        std::lock_guard guard(m_eventLock);
        for (auto& [id, listenerName] : m_listeners) {
            if (listenerName == name)
                ids.push_back(id);
        }
    }
    Trace::record("event.send", ScriptValue::dictionary({ { "name", name }, { "body", body }, { "listeners", static_cast<unsigned long long>(ids.size()) } }));
    if (ids.empty())
        return 0;
    std::size_t count = ids.size();
    // `shared_from_this` keeps the host alive until the queued delivery runs.
    m_scriptQueue->async([self = shared_from_this(), name, ids = std::move(ids), body = std::move(body), delivered = std::move(delivered)] {
        auto count = self->deliver(name, ids, body);
        if (delivered)
            delivered(count);
    });
    return count;
}

std::size_t ScriptHost::deliver(const std::string& name, const std::vector<std::uint64_t>& listenerIDs, const ScriptValue& body)
{
    if (!m_runtime)
        return 0;
    JSContextRef context = m_runtime->context();
    ScriptValue::Array ids;
    ids.reserve(listenerIDs.size());
    for (auto id : listenerIDs)
        ids.emplace_back(static_cast<unsigned long long>(id));
    JSValueRef answer = callHook("deliver", { toJSValue(context, name), toJSValue(context, ScriptValue(std::move(ids))), toJSValue(context, body) });
    // A detached runtime or a throwing hook counts as zero deliveries.
    auto delivered = static_cast<std::size_t>(answer ? JSValueToNumber(context, answer, nullptr) : 0);
    Trace::record("event.deliver", ScriptValue::dictionary({ { "name", name }, { "delivered", static_cast<unsigned long long>(delivered) } }));
    return delivered;
}

bool ScriptHost::hasListeners(const std::string& name) const
{
    std::lock_guard guard(m_eventLock);
    auto it = m_listenerCounts.find(name);
    // Counts are erased when they reach zero, but the `> 0` test also guards against a stored
    // zero.
    return it != m_listenerCounts.end() && it->second > 0;
}

// Listener and observer IDs come from one counter, so they never collide. Only the first listener
// for a name notifies observers.
std::uint64_t ScriptHost::addListener(const std::string& name)
{
    std::uint64_t id;
    bool first;
    {
        std::lock_guard guard(m_eventLock);
        id = m_nextID++;
        m_listeners.emplace(id, name);
        first = ++m_listenerCounts[name] == 1;
    }
    // Observers are told after the lock is released, since `tell` takes `m_eventLock` again.
    if (first)
        notifyObservers(name, true);
    return id;
}

void ScriptHost::removeListener(std::uint64_t id)
{
    std::string name;
    bool last = false;
    {
        std::lock_guard guard(m_eventLock);
        // An unknown or already-removed ID returns quietly, so a duplicate remove does nothing.
        auto it = m_listeners.find(id);
        if (it == m_listeners.end())
            return;
        name = std::move(it->second);
        m_listeners.erase(it);
        // Each stored listener raised its name's count, so the entry is present here.
        auto count = m_listenerCounts.find(name);
        last = --count->second == 0;
        if (last)
            m_listenerCounts.erase(count);
    }
    if (last)
        notifyObservers(name, false);
}

std::uint64_t ScriptHost::addListenerObserver(const std::string& name, std::function<void(bool)> callback)
{
    // `told` starts empty, so the first `tell` always invokes the callback, whether or not anyone
    // is listening.
    auto observer = std::make_shared<Observer>(Observer { name, std::move(callback), std::nullopt });
    std::uint64_t id;
    {
        std::lock_guard guard(m_eventLock);
        id = m_nextID++;
        m_observers.emplace(id, observer);
    }
    // The current state is reported asynchronously on the script queue, never from inside this
    // call.
    m_scriptQueue->async([self = shared_from_this(), observer] { self->tell(observer, self->hasListeners(observer->name)); });
    return id;
}

// Once removed, the observer fails the registration check in `tell`, so it gets no further calls;
// a call already past that check still finishes.
void ScriptHost::removeListenerObserver(std::uint64_t id)
{
    std::lock_guard guard(m_eventLock);
    m_observers.erase(id);
}

void ScriptHost::notifyObservers(const std::string& name, bool listening)
{
    // Observers are collected under the lock and called outside it, so a callback may add or
    // remove listeners or observers itself.
    std::vector<std::shared_ptr<Observer>> observers;
    {
        std::lock_guard guard(m_eventLock);
        for (auto& [id, observer] : m_observers) {
            if (observer->name == name)
                observers.push_back(observer);
        }
    }
    for (auto& observer : observers)
        tell(observer, listening);
}

void ScriptHost::tell(const std::shared_ptr<Observer>& observer, bool listening)
{
    {
        std::lock_guard guard(m_eventLock);
        bool registered = std::any_of(m_observers.begin(), m_observers.end(), [&](auto& entry) { return entry.second == observer; });
        // Skips observers removed since being collected, and repeats of the state last reported.
        // For example, a state sent at registration is not sent again when the first listener
        // arrives with the same value.
        if (!registered || observer->told == listening)
            return;
        observer->told = listening;
    }
    // Called from inside the script's vrax.on / remove(): an exception must
    // not cross the script engine.
    try {
        observer->callback(listening);
    } catch (...) {
        Trace::record("event.observerError", ScriptValue::dictionary({ { "name", observer->name }, { "listening", listening }, { "message", currentExceptionText() } }));
    }
}

} // namespace vrax::script
