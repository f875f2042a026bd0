#pragma once

// Native modules that scripts reach by name (docs/script-host.md).
//
// A module class derives from NSObject and ScriptModule, and has these class
// methods, which the host may call from any of its threads:
//   static void load();                     // hands the class to registerModule<T>()
//   static std::string moduleName();        // the name scripts use; empty: the class name
//   static bool requiresMainQueueSetup();   // true: the host makes it on the main thread
// and one export-record class method per exported method, named by the export
// prefix `vraxExport_` and a number from 0 to 31 (VRAX_EXPORT_METHOD writes it
// together with the way the host calls the member function behind it).
//
//   class Greeter : public NSObject, public ScriptModule {
//   public:
//       static void load() { vrax::script::registerModule<Greeter>(); }
//       static std::string moduleName() { return "Greeter"; }
//       static bool requiresMainQueueSetup() { return false; }
//       VRAX_EXPORT_METHOD(0, "", "greet:(NSString *)name resolver:(ResolveCallback)resolve rejecter:(RejectCallback)reject", false, greet_resolver_rejecter)
//       void greet_resolver_rejecter(ScriptValue name, ResolveCallback resolve, RejectCallback reject);
//   };
//   VRAX_LOAD_MODULE(Greeter)   // in Greeter.cpp: runs Greeter::load() before main
//
// The host makes one instance per bridge, on first need, by plain creation
// with no arguments; asks `methodQueue()` once; hands every script call to
// that queue asynchronously.

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/ScriptValue.h"

#include <array>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

class ScriptBridge;

// Settle the script's promise. Either may be called from any thread; it hands
// the value over and returns at once. Only the first call of either callback
// of one pair counts; later calls are ignored and traced as the caller's fault.
using ResolveCallback = std::function<void(ScriptValue)>;
using RejectCallback = std::function<void(const std::string& code, const std::string& message, const std::shared_ptr<NSError>& error)>;

// One exported method. Static storage: the export-record method answers the
// same record every time.
struct ScriptMethodExport {
    // The name scripts call; empty: the signature's text before its first colon.
    const char* scriptName;
    // The method's declaration, e.g.
    // "launchImageLibrary:(NSDictionary *)options resolver:(ResolveCallback)resolve rejecter:(RejectCallback)reject".
    const char* signature;
    // true: runs on the script thread and answers a value to the caller at once.
    bool isSynchronous;
};

// The module protocol. Both methods are optional.
class ScriptModule {
public:
    virtual ~ScriptModule() = default;

    // Asked once, when the host sets the instance up. nullptr: the host makes
    // a serial queue of the module's own, labelled with the module name.
    virtual std::shared_ptr<DispatchQueue> methodQueue() { return nullptr; }

    // Called once at set-up, before the first call, by a host that has a
    // bridge for it. Modules that raise events keep it to reach the bridge.
    virtual void setBridge(const std::weak_ptr<ScriptBridge>&) { }
};

namespace vrax::script {

// The C++ parameter types an exported member function may take, and the
// signature types each stands for:
//   ScriptValue (by value or const&)  NSDictionary *, NSArray *, NSString *, NSNumber *, id
//   bool                              BOOL
//   double                            double, float, CGFloat
//   long long / long / int            NSInteger, NSUInteger, int
//   ResolveCallback, RejectCallback   ResolveCallback, RejectCallback
enum class ParameterKind { Value, Boolean, Number, Integer, Resolve, Reject };

template<typename P>
struct ParameterTraits;
template<>
struct ParameterTraits<ScriptValue> { static constexpr ParameterKind kind = ParameterKind::Value; };
template<>
struct ParameterTraits<bool> { static constexpr ParameterKind kind = ParameterKind::Boolean; };
template<>
struct ParameterTraits<double> { static constexpr ParameterKind kind = ParameterKind::Number; };
template<>
struct ParameterTraits<int> { static constexpr ParameterKind kind = ParameterKind::Integer; };
template<>
struct ParameterTraits<long> { static constexpr ParameterKind kind = ParameterKind::Integer; };
template<>
struct ParameterTraits<long long> { static constexpr ParameterKind kind = ParameterKind::Integer; };
template<>
struct ParameterTraits<ResolveCallback> { static constexpr ParameterKind kind = ParameterKind::Resolve; };
template<>
struct ParameterTraits<RejectCallback> { static constexpr ParameterKind kind = ParameterKind::Reject; };

// Whole numbers n with lowest <= n < end. Both ends are exact as doubles,
// which 2^63 - 1 is not: the end is the first number past the range.
struct IntegerRange {
    double lowest;
    double end;
    bool contains(double n) const { return n >= lowest && n < end; }
};

template<typename P>
constexpr IntegerRange parameterRange()
{
    if constexpr (std::is_integral_v<P> && !std::is_same_v<P, bool>) {
        static_assert(std::is_signed_v<P>, "integer parameters are signed");
        return { static_cast<double>(std::numeric_limits<P>::min()), -static_cast<double>(std::numeric_limits<P>::min()) };
    } else {
        return { -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity() };
    }
}

// How the host calls the member function behind a record. `values` holds one
// checked value per parameter that is not a callback, in order.
struct MethodInvoker {
    std::vector<ParameterKind> parameters;
    // What each parameter's C++ type holds (integers only; others: every number).
    std::vector<IntegerRange> ranges;
    bool returnsValue = false;
    std::function<ScriptValue(ScriptModule&, std::vector<ScriptValue>& values, const ResolveCallback&, const RejectCallback&)> invoke;
};

namespace detail {

template<typename P>
using Bare = std::remove_cvref_t<P>;

template<typename P>
constexpr bool isValueParameter()
{
    constexpr auto kind = ParameterTraits<Bare<P>>::kind;
    return kind != ParameterKind::Resolve && kind != ParameterKind::Reject;
}

// The host checks the range before the call; a value out of it here would be
// undefined behaviour as a cast, so it is an exception instead.
template<typename D>
D integerFrom(const ScriptValue& value)
{
    double number = value.asDouble();
    if (!parameterRange<D>().contains(number))
        throw std::out_of_range("the whole number " + std::to_string(number) + " does not fit the parameter");
    return static_cast<D>(number);
}

template<typename P>
decltype(auto) parameterFrom(std::vector<ScriptValue>& values, std::size_t index, const ResolveCallback& resolve, const RejectCallback& reject)
{
    using D = Bare<P>;
    if constexpr (std::is_same_v<D, ResolveCallback>)
        return D(resolve);
    else if constexpr (std::is_same_v<D, RejectCallback>)
        return D(reject);
    else if constexpr (std::is_same_v<D, ScriptValue>)
        return static_cast<ScriptValue&>(values[index]);
    else if constexpr (std::is_same_v<D, bool>)
        return values[index].asBoolean();
    else
        return integerFrom<D>(values[index]);
}

template<typename T, typename Method, typename... Args, std::size_t... I>
ScriptValue callMember(T& self, Method method, std::vector<ScriptValue>& values, const ResolveCallback& resolve, const RejectCallback& reject, std::index_sequence<I...>)
{
    // Where each parameter's value sits in `values`: callbacks take none.
    [[maybe_unused]] constexpr std::array<bool, sizeof...(Args)> takesValue { isValueParameter<Args>()... };
    [[maybe_unused]] constexpr auto valueIndex = [takesValue](std::size_t position) {
        std::size_t index = 0;
        for (std::size_t k = 0; k < position; ++k)
            index += takesValue[k];
        return index;
    };
    using Result = decltype((self.*method)(parameterFrom<Args>(values, valueIndex(I), resolve, reject)...));
    if constexpr (std::is_void_v<Result>) {
        (self.*method)(parameterFrom<Args>(values, valueIndex(I), resolve, reject)...);
        return {};
    } else {
        return ScriptValue((self.*method)(parameterFrom<Args>(values, valueIndex(I), resolve, reject)...));
    }
}

} // namespace detail

template<typename T, typename C, typename R, typename... Args>
MethodInvoker makeInvoker(R (C::*method)(Args...))
{
    static_assert(std::is_base_of_v<C, T>, "the exported member must belong to the module class");
    static_assert(std::is_void_v<R> || std::is_constructible_v<ScriptValue, R>, "an exported member answers nothing or a ScriptValue");
    MethodInvoker invoker;
    invoker.parameters = { ParameterTraits<detail::Bare<Args>>::kind... };
    invoker.ranges = { parameterRange<detail::Bare<Args>>()... };
    invoker.returnsValue = !std::is_void_v<R>;
    invoker.invoke = [method](ScriptModule& module, std::vector<ScriptValue>& values, const ResolveCallback& resolve, const RejectCallback& reject) {
        return detail::callMember<T, decltype(method), Args...>(static_cast<T&>(module), method, values, resolve, reject, std::index_sequence_for<Args...> {});
    };
    return invoker;
}

// A module class as the host knows it.
struct ModuleExport {
    int number;
    const ScriptMethodExport* (*record)();
    MethodInvoker invoker;
};

struct ModuleClass {
    std::string className;
    std::function<std::string()> moduleName;
    std::function<bool()> requiresMainQueueSetup;
    std::function<std::shared_ptr<ScriptModule>()> create;
    std::vector<ModuleExport> exports;
};

// Registration, safe from static initialisers and any thread. A second class
// under a module name already registered is refused when a bridge starts.
void registerModuleClass(ModuleClass);
// Every class registered so far, in the order of registration.
std::vector<ModuleClass> registeredModuleClasses();

#define VRAX_SCRIPT_COLLECT_EXPORT(N)                                                              \
    if constexpr (requires { T::vraxExport_##N(); })                                               \
        exports.push_back({ N, &T::vraxExport_##N, T::template vraxExportMethod_##N<T>() });

template<typename T>
std::vector<ModuleExport> collectExports()
{
    std::vector<ModuleExport> exports;
    VRAX_SCRIPT_COLLECT_EXPORT(0) VRAX_SCRIPT_COLLECT_EXPORT(1) VRAX_SCRIPT_COLLECT_EXPORT(2) VRAX_SCRIPT_COLLECT_EXPORT(3)
    VRAX_SCRIPT_COLLECT_EXPORT(4) VRAX_SCRIPT_COLLECT_EXPORT(5) VRAX_SCRIPT_COLLECT_EXPORT(6) VRAX_SCRIPT_COLLECT_EXPORT(7)
    VRAX_SCRIPT_COLLECT_EXPORT(8) VRAX_SCRIPT_COLLECT_EXPORT(9) VRAX_SCRIPT_COLLECT_EXPORT(10) VRAX_SCRIPT_COLLECT_EXPORT(11)
    VRAX_SCRIPT_COLLECT_EXPORT(12) VRAX_SCRIPT_COLLECT_EXPORT(13) VRAX_SCRIPT_COLLECT_EXPORT(14) VRAX_SCRIPT_COLLECT_EXPORT(15)
    VRAX_SCRIPT_COLLECT_EXPORT(16) VRAX_SCRIPT_COLLECT_EXPORT(17) VRAX_SCRIPT_COLLECT_EXPORT(18) VRAX_SCRIPT_COLLECT_EXPORT(19)
    VRAX_SCRIPT_COLLECT_EXPORT(20) VRAX_SCRIPT_COLLECT_EXPORT(21) VRAX_SCRIPT_COLLECT_EXPORT(22) VRAX_SCRIPT_COLLECT_EXPORT(23)
    VRAX_SCRIPT_COLLECT_EXPORT(24) VRAX_SCRIPT_COLLECT_EXPORT(25) VRAX_SCRIPT_COLLECT_EXPORT(26) VRAX_SCRIPT_COLLECT_EXPORT(27)
    VRAX_SCRIPT_COLLECT_EXPORT(28) VRAX_SCRIPT_COLLECT_EXPORT(29) VRAX_SCRIPT_COLLECT_EXPORT(30) VRAX_SCRIPT_COLLECT_EXPORT(31)
    return exports;
}
#undef VRAX_SCRIPT_COLLECT_EXPORT

// What a module's `load()` calls.
template<typename T>
void registerModule()
{
    static_assert(std::is_base_of_v<ScriptModule, T>, "a module derives from ScriptModule");
    ModuleClass moduleClass;
    moduleClass.className = NSStringFromClass<T>();
    moduleClass.moduleName = [] { return std::string(T::moduleName()); };
    moduleClass.requiresMainQueueSetup = [] { return static_cast<bool>(T::requiresMainQueueSetup()); };
    moduleClass.create = [] { return std::static_pointer_cast<ScriptModule>(std::make_shared<T>()); };
    moduleClass.exports = collectExports<T>();
    registerModuleClass(std::move(moduleClass));
}

} // namespace vrax::script

// Inside the module class: the export-record class method `vraxExport_<number>`
// and the way the host calls `member` behind it.
#define VRAX_EXPORT_METHOD(number, scriptName, signature, isSynchronous, member)                   \
    static const ScriptMethodExport* vraxExport_##number()                                         \
    {                                                                                              \
        static const ScriptMethodExport record { scriptName, signature, isSynchronous };           \
        return &record;                                                                            \
    }                                                                                              \
    template<typename Self>                                                                        \
    static vrax::script::MethodInvoker vraxExportMethod_##number()                                 \
    {                                                                                              \
        return vrax::script::makeInvoker<Self>(&Self::member);                                     \
    }

// At namespace scope in the module's .cpp: runs `Class::load()` from a static
// initialiser, before main. The symbol it defines, `vraxModuleLoaded_<Class>`,
// lets a platform library keep the module although nothing refers to it:
// platform/CMakeLists.txt's vrax_keep_module(<Class>).
#define VRAX_LOAD_MODULE(Class)                                                                    \
    extern "C" const bool vraxModuleLoaded_##Class;                                                \
    extern "C" [[gnu::used]] const bool vraxModuleLoaded_##Class = (Class::load(), true);
