/*
 * Implements the test modules' methods. Each writes a test.module line with what it received, so
 * tests can see whether a method ran and with which converted values, and then settles its promise
 * as the test needs.
 */
#include "ScriptTestModules.h"

#include "platform/trace/Trace.h"

#include <stdexcept>

VRAX_LOAD_MODULE(ScriptTestModule)
VRAX_LOAD_MODULE(ScriptTestMainModule)

using vrax::Trace;

namespace {
// Writes the line that tests read through m_trace.ofKind("test.module") to learn that a module
// method ran.
void note(const std::string& what, ScriptValue value = {})
{
    Trace::record("test.module", ScriptValue::dictionary({ { "what", what }, { "value", std::move(value) } }));
}
}

void ScriptTestModule::echo_resolver_rejecter(ScriptValue value, ResolveCallback resolve, RejectCallback)
{
    note("echo", value);
    resolve(std::move(value));
}

void ScriptTestModule::give_resolver_rejecter(ScriptValue which, ResolveCallback resolve, RejectCallback)
{
    note("give", which);
    resolve(ScriptValue::dictionary({
        { "yes", true },
        { "no", false },
        { "size", 4294967296ull },
        { "small", 7u },
        { "negative", -3 },
        { "half", 0.5 },
        { "none", nullptr },
        { "thai", "ไม่สามารถอ่านไฟล์รูปภาพได้" },
        { "nested", ScriptValue::dictionary({ { "list", ScriptValue::array({ 1u, "two", ScriptValue::dictionary({ { "three", true } }) }) } }) },
    }));
}

void ScriptTestModule::fail_message_withError_resolver_rejecter(ScriptValue code, ScriptValue message, bool withError, ResolveCallback, RejectCallback reject)
{
    // The NSError is built only when withError is set. Otherwise reject gets nullptr, and the
    // script sees no nativeError.
    auto error = withError ? NSError::errorWithDomain_code_userInfo("TestDomain", 42, ScriptValue::dictionary({ { NSLocalizedDescriptionKey, "described" } })) : nullptr;
    reject(code.asString(), message.asString(), error);
}

void ScriptTestModule::settleThrice_resolver_rejecter(ScriptValue, ResolveCallback resolve, RejectCallback reject)
{
    resolve("first");
    // This settle and the reject below follow the first resolve, so the bridge ignores both and
    // traces them.
    resolve("second");
    reject("E_LATE", "too late", nullptr);
}

ScriptValue ScriptTestModule::add_to(double a, double b)
{
    // For sum(1.5, 2) this returns 3.5, which the script receives synchronously.
    return a + b;
}

void ScriptTestModule::note_count(bool flag, long long count)
{
    note("note", ScriptValue::dictionary({ { "flag", flag }, { "count", count } }));
}

void ScriptTestModule::counts_small_narrow(long long size, long long small, int narrow)
{
    note("counts", ScriptValue::array({ size, small, narrow }));
}

void ScriptTestModule::throwing_resolver_rejecter(ScriptValue, ResolveCallback, RejectCallback)
{
    // The method throws instead of settling, and the bridge turns the throw into a rejection.
    throw std::runtime_error("out of order");
}

void ScriptTestMainModule::ping_resolver_rejecter(ScriptValue, ResolveCallback resolve, RejectCallback)
{
    note("ping");
    // bridge() locks the weak pointer that setBridge stored, so hasBridge is true only while the
    // bridge is alive.
    resolve(ScriptValue::dictionary({ { "onMain", isMainThread() }, { "hasBridge", bridge() != nullptr } }));
}
