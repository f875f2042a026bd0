// The module example of docs/script-host.md is Greeter.h and Greeter.cpp here,
// word for word: built with the tests and called by scripts, so that the
// documentation shows code that compiles and works.

#include "tests/script/ScriptBridgeFixture.h"

namespace vrax::testing {
namespace {

// The parts of the documentation's code block that opens with "// Greeter.h",
// split at its "// Greeter.cpp" line, each without that line.
std::pair<std::string, std::string> documentedGreeter()
{
    auto doc = readFile(sourceDir() + "/docs/script-host.md");
    const std::string opening = "```cpp\n// Greeter.h\n";
    const std::string split = "// Greeter.cpp\n";
    auto start = doc.find(opening);
    if (start == std::string::npos)
        return {};
    start += opening.size();
    auto end = doc.find("```", start);
    auto block = doc.substr(start, end - start);
    auto middle = block.find(split);
    if (middle == std::string::npos)
        return {};
    auto header = block.substr(0, middle);
    while (header.size() > 1 && header.ends_with("\n\n"))
        header.pop_back();
    return { header, block.substr(middle + split.size()) };
}

TEST(DocumentedModuleTests, TheDocumentationShowsTheBuiltFilesWordForWord)
{
    auto [header, source] = documentedGreeter();
    ASSERT_FALSE(header.empty()) << "docs/script-host.md has no code block opening with // Greeter.h and a // Greeter.cpp line";
    EXPECT_EQ(header, readFile(sourceDir() + "/tests/docs/Greeter.h"));
    EXPECT_EQ(source, readFile(sourceDir() + "/tests/docs/Greeter.cpp"));
}

TEST_F(ScriptBridgeTest, TheDocumentedModuleGreetsRefusesAndTellsListeners)
{
    auto bridge = start(R"(
        vrax.on("greeted", body => vrax.log("greeted", body));
        const greeter = vrax.modules.Greeter;
        greeter.greet("Ann").then(text => vrax.log("greeting", { text }));
        greeter.greet("").catch(error => vrax.log("refused", { code: error.code, message: error.message }));
    )");
    settle();
    ASSERT_EQ(bridge->loadState(), ScriptBridge::LoadState::Loaded) << bridge->loadError();
    ASSERT_NE(details("greeting"), nullptr);
    EXPECT_EQ(*details("greeting"), ScriptValue::dictionary({ { "text", "Hello, Ann" } }));
    ASSERT_NE(details("greeted"), nullptr);
    EXPECT_EQ(*details("greeted"), ScriptValue::dictionary({ { "name", "Ann" } }));
    ASSERT_NE(details("refused"), nullptr);
    EXPECT_EQ(*details("refused"), ScriptValue::dictionary({ { "code", "E_NO_NAME" }, { "message", "greet needs a name" } }));
}

} // namespace
} // namespace vrax::testing
