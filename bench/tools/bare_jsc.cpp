// The baseline for the launch benchmark: a bare JavaScriptCore context that
// evaluates one script file and exits.

#include <JavaScriptCore/JavaScript.h>

#include <cstdio>
#include <fstream>
#include <sstream>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SCRIPT\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    JSGlobalContextRef context = JSGlobalContextCreate(nullptr);
    // The app's bundle logs; give the bare context a console that does nothing.
    JSStringRef prelude = JSStringCreateWithUTF8CString("var console = { log: function () {} };");
    JSEvaluateScript(context, prelude, nullptr, nullptr, 1, nullptr);
    JSStringRelease(prelude);
    JSStringRef script = JSStringCreateWithUTF8CString(text.str().c_str());
    JSValueRef exception = nullptr;
    JSEvaluateScript(context, script, nullptr, nullptr, 1, &exception);
    JSStringRelease(script);
    JSGlobalContextRelease(context);
    return exception ? 1 : 0;
}
