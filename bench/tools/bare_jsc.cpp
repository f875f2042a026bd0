// The baseline for the launch benchmark: a bare JavaScriptCore context that
// evaluates one script file to its end and exits. The app's bundle talks to
// `vrax` from its first lines; here `vrax` is a stand-in that does nothing
// (its module methods answer promises that are already resolved), so that the
// bundle runs through as it does in the app. Exits 1 when the script throws.

#include <JavaScriptCore/JavaScript.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

constexpr const char* prelude = R"JS(
var console = { log: function () {} };
var vrax = (function () {
    const method = function () { return Promise.resolve(); };
    const module = new Proxy({}, { get: function () { return method; } });
    return {
        registerComponent: function () {},
        on: function () { return { remove: function () {} }; },
        log: function () {},
        modules: new Proxy({}, { get: function () { return module; } }),
    };
})();
)JS";

// Evaluates `text`; answers false (and says why) when it throws.
bool evaluate(JSGlobalContextRef context, const std::string& text, const char* name)
{
    JSStringRef script = JSStringCreateWithUTF8CString(text.c_str());
    JSValueRef exception = nullptr;
    JSEvaluateScript(context, script, nullptr, nullptr, 1, &exception);
    JSStringRelease(script);
    if (!exception)
        return true;
    JSStringRef description = JSValueToStringCopy(context, exception, nullptr);
    char message[1024] = "an exception with no text";
    if (description) {
        JSStringGetUTF8CString(description, message, sizeof message);
        JSStringRelease(description);
    }
    std::fprintf(stderr, "bare_jsc: %s threw: %s\n", name, message);
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SCRIPT\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
        std::fprintf(stderr, "bare_jsc: cannot read %s\n", argv[1]);
        return 2;
    }
    JSGlobalContextRef context = JSGlobalContextCreate(nullptr);
    bool ran = evaluate(context, prelude, "the stand-in for vrax") && evaluate(context, text.str(), argv[1]);
    JSGlobalContextRelease(context);
    return ran ? 0 : 1;
}
