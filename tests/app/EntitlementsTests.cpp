// app/VRAX.entitlements, the property list an iOS build signs the app with:
// exactly the identifiers (as the placeholders signing fills in), VoIP pushes
// in production and no debugger, and nothing else.

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string_view>

using namespace vrax::testing;

namespace {

// Reads the part of the XML property list format an entitlements file uses:
// one dictionary of keys with text or boolean values. Anything else, or a key
// given twice, is refused with what was found instead.
class PropertyListReader {
public:
    // Keeps only a view of the text, so the text must outlive the reader; the test passes a string
    // from readFile that lives through the test, or a string literal.
    explicit PropertyListReader(std::string_view text) : m_text(text) { }

    // Skips an optional XML declaration and DOCTYPE, then requires a plist tag holding a dict, and
    // reads key and value pairs until </dict>. Any mismatch returns nullopt and leaves a message
    // in error().
    std::optional<std::map<std::string, ScriptValue>> read()
    {
        skipDeclaration("<?xml", "?>");
        skipDeclaration("<!DOCTYPE", ">");
        auto plist = tag();
        // Accepts both a bare <plist> and one with attributes such as <plist version="1.0">, while
        // a name like "plistx" is refused.
        if (!plist || !(plist->starts_with("plist ") || *plist == "plist") || !expectTag("dict"))
            return fail("a <plist> holding a <dict>");
        std::map<std::string, ScriptValue> entries;
        while (true) {
            auto next = tag();
            // A missing tag gives nullopt, which equals neither "/dict" nor "key", so the next
            // check reports it.
            if (next == "/dict")
                break;
            if (next != "key")
                return fail("<key> or </dict>");
            auto key = textUntil("/key");
            if (!key)
                return fail("the key's text and </key>");
            std::optional<ScriptValue> value;
            auto kind = tag();
            // Self-closing tags come back with their slash, so "<true/>" matches but "<true />",
            // with a space, does not and is refused.
            if (kind == "true/" || kind == "false/") {
                value = ScriptValue(*kind == "true/");
            } else if (kind == "string") {
                // textUntil gives nothing on an unknown entity or when the next tag is not
                // </string>, so value stays empty and the pair is refused.
                if (auto text = textUntil("/string"))
                    value = ScriptValue(*text);
            }
            if (!value)
                return fail("<string>, <true/> or <false/> for " + *key);
            // emplace leaves the first value in place and reports false for a key seen before, so
            // a repeated key is refused instead of being overwritten.
            if (!entries.emplace(*key, *value).second)
                return fail("each key once, not " + *key + " again");
        }
        // Only white space may follow </plist>, so trailing content such as "<dict/>" in the
        // refused cases fails here.
        if (!expectTag("/plist") || !atEnd())
            return fail("</plist> and the end");
        return entries;
    }
    const std::string& error() const { return m_error; }

private:
    // Returning nullopt_t lets read() return it as its optional. The byte offset is where reading
    // stopped, which is past the tag that did not match.
    std::nullopt_t fail(const std::string& expected)
    {
        m_error = "expected " + expected + " at byte " + std::to_string(m_at);
        return std::nullopt;
    }
    void skipSpace()
    {
        // Only ASCII space, tab, LF and CR count as white space.
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' || m_text[m_at] == '\r'))
            ++m_at;
    }
    bool atEnd()
    {
        skipSpace();
        return m_at == m_text.size();
    }
    // If the closing text is missing, reading jumps to the end, so the next tag() fails.
    void skipDeclaration(std::string_view opening, std::string_view closing)
    {
        skipSpace();
        if (m_text.substr(m_at).starts_with(opening)) {
            auto end = m_text.find(closing, m_at);
            m_at = end == std::string_view::npos ? m_text.size() : end + closing.size();
        }
    }
    // The next tag's inside, "dict" for <dict>, after white space.
    std::optional<std::string> tag()
    {
        skipSpace();
        if (m_at >= m_text.size() || m_text[m_at] != '<')
            return std::nullopt;
        auto end = m_text.find('>', m_at);
        if (end == std::string_view::npos)
            return std::nullopt;
        // The inside is kept as it stands, attributes and any trailing slash included.
        std::string inside(m_text.substr(m_at + 1, end - m_at - 1));
        m_at = end + 1;
        return inside;
    }
    bool expectTag(std::string_view name) { return tag() == name; }
    // Text up to the closing tag, its entities decoded.
    std::optional<std::string> textUntil(std::string_view closing)
    {
        // The text ends at the first '<', and that tag must be the expected closing one.
        auto end = m_text.find('<', m_at);
        if (end == std::string_view::npos)
            return std::nullopt;
        std::string text;
        for (auto i = m_at; i < end; ++i) {
            if (m_text[i] != '&') {
                text.push_back(m_text[i]);
                continue;
            }
            // Only these five named entities are decoded. Anything else starting with '&', numeric
            // references among them, makes the text unreadable.
            static const std::pair<std::string_view, char> entities[] = { { "&amp;", '&' }, { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' }, { "&apos;", '\'' } };
            bool known = false;
            for (auto& [entity, character] : entities) {
                if (m_text.substr(i).starts_with(entity)) {
                    text.push_back(character);
                    // The step is one less than the entity's length because the loop's ++i adds
                    // the last one. For "&amp;" (5 bytes) i moves by 4, then by 1.
                    i += entity.size() - 1;
                    known = true;
                    break;
                }
            }
            if (!known)
                return std::nullopt;
        }
        // Reading resumes at the '<' so that expectTag reads the closing tag.
        m_at = end;
        if (!expectTag(closing))
            return std::nullopt;
        return text;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    std::string m_error;
};

TEST(EntitlementsTests, HoldExactlyTheIdentifiersPushesInProductionAndNoDebugger)
{
    auto text = readFile(sourceDir() + "/app/VRAX.entitlements");
    PropertyListReader reader(text);
    auto entries = reader.read();
    ASSERT_TRUE(entries) << reader.error();
    // Map equality also fails on any extra or missing key, so the file must hold these four
    // entries and nothing more.
    const std::map<std::string, ScriptValue> expected {
        { "application-identifier", ScriptValue("$(AppIdentifierPrefix)$(PRODUCT_BUNDLE_IDENTIFIER)") },
        { "com.apple.developer.team-identifier", ScriptValue("$(DEVELOPMENT_TEAM)") },
        { "aps-environment", ScriptValue("production") },
        { "get-task-allow", ScriptValue(false) },
    };
    EXPECT_EQ(*entries, expected);
}

TEST(EntitlementsTests, TheReaderRefusesWhatItCannotReadWhole)
{
    const char* refused[] = {
        "<plist><dict><key>a</key><string>x</string><key>a</key><true/></dict></plist>", // a key twice
        "<plist><dict><key>a</key><integer>1</integer></dict></plist>",                  // a kind it does not know
        "<plist><dict><key>a</key><string>x &copy; y</string></dict></plist>",           // an unknown entity
        "<plist><dict><key>a</key><string>x</string></dict></plist><dict/>",             // more after the end
        "<plist><dict><key>a</key></dict></plist>",                                      // a key without a value
    };
    for (auto* text : refused) {
        PropertyListReader reader(text);
        EXPECT_FALSE(reader.read()) << text;
    }
    // The accepted case uses a declaration, attributes on plist, newlines and tabs, and entities
    // in both a key and a string.
    PropertyListReader decoded("<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>\n\t<key>a&amp;b</key>\n\t<string>&lt;x&gt;</string>\n</dict>\n</plist>\n");
    auto entries = decoded.read();
    ASSERT_TRUE(entries) << decoded.error();
    EXPECT_EQ(*entries, (std::map<std::string, ScriptValue> { { "a&b", ScriptValue("<x>") } }));
}

} // namespace
