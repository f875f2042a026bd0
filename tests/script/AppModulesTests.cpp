#include "tests/support/TestSupport.h"

#include "platform/script/ScriptModule.h"

#include <gtest/gtest.h>

#include <set>

namespace vrax::testing {
namespace {

// Every module this test binary links, except the test-only ones, comes from
// modules/ or the platform libraries, exactly as in the app; each registers
// only itself. So the app's bridge must know every one of them.
std::set<std::string> expectedAppModules()
{
    std::set<std::string> names;
    for (auto& moduleClass : script::registeredModuleClasses()) {
        std::string name = moduleClass.moduleName();
        if (name.empty())
            name = moduleClass.className;
        if (name.rfind("ScriptTest", 0) != 0)
            names.insert(name);
    }
    return names;
}

TEST(AppModules, TheAppSeesEveryModuleThatOnlyRegistersItself)
{
    auto result = runApp({});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    auto lines = result.trace("bridge.modules");
    ASSERT_EQ(lines.size(), 1u);
    std::set<std::string> seen;
    for (auto& name : lines[0]["modules"].asArray())
        seen.insert(name.asString());
    EXPECT_EQ(seen, expectedAppModules());
    // The app's own module and the platform's, from modules/ and from static libraries.
    for (const char* name : { "VraxImagePicker", "VoipPushRelay", "CallReporter" })
        EXPECT_TRUE(seen.count(name)) << name;
    EXPECT_TRUE(result.trace("bridge.moduleError").empty()) << result.err;
}

} // namespace
} // namespace vrax::testing
