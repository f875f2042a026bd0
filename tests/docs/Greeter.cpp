/*
 * Implements Greeter's exported greet. A missing, non-string or empty name is rejected with code
 * E_NO_NAME. Otherwise it resolves with the greeting and, while the bridge still exists, sends a
 * greeted event carrying the name.
 */
#include "Greeter.h"

VRAX_LOAD_MODULE(Greeter) // runs Greeter::load() from a static initialiser, before main

void Greeter::greet_resolver_rejecter(ScriptValue name, ResolveCallback resolve, RejectCallback reject)
{
    if (!name.isString() || name.asString().empty()) {
        reject("E_NO_NAME", "greet needs a name", nullptr);
        return;
    }
    resolve("Hello, " + name.asString());
    if (auto bridge = m_bridge.lock())
        bridge->sendEvent("greeted", ScriptValue::dictionary({ { "name", name } }));
}
