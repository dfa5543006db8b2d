// Dialog resources: the text form read into templates, its faults named by
// line, and the lookup of templates through the resource module (a language
// library's resource before a template registered in code).

#include "AFX_DialogResource.h"
#include "AFX_DialogTemplate.h"
#include "WIN_Error.h"
#include "WIN_Library.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t kTranslated = 60030;  // in code and in the test library
constexpr std::uint32_t kMalformed = 60031;   // only in the test library
constexpr std::uint32_t kNowhere = 60032;

// Built during static initialization, before a test body runs. The test library's resource of the
// same id differs in caption and button text but agrees in width and style, so the lookup test can
// tell the two apart by their texts.
const afx::DialogTemplateRegistration_t g_translated({
    kTranslated,
    L"Translated box",
    150,
    40,
    afx::DsCaption | afx::DsSysMenu,
    {
        {1, afx::ControlKind_t::DefPushButton, L"OK", 90, 20, 50, 14, afx::CsTabStop},
    },
});

std::string Dialog(const std::string& controls) { return "DIALOG 7 100 50 - \"\"\n" + controls; }

TEST(DialogResourceText, EveryFieldIsRead) {
    // Mixes a byte order mark, both kinds of line end, tabs, indentation and a last line without a
    // line end. The literal is split after \x9F because a hex escape swallows each hex digit that
    // follows, and the next letter, e, is one.
    const std::string text =
        "\xEF\xBB\xBF# The test dialog.\r\n"
        "\n"
        "   # an indented comment\n"
        "DIALOG 7 200 100 CAPTION|SYSMENU|MODALFRAME|THICKFRAME \"A \\\"quoted\\\"  caption\"\r\n"
        "CONTROL 65535 STATIC -3 4 50 8 - \"Line one\\nline two  \\\\ end \"\n"
        "\tCONTROL\t1  DEFPUSHBUTTON\t90 20 50 14 GROUP|TABSTOP \"Gr\xC3\xBC\xC3\x9F" "e, #1\"   ";
    const afx::DialogTemplate_t dialog = afx::ParseDialogResource(text, 7);
    EXPECT_EQ(dialog.id, 7u);
    EXPECT_EQ(dialog.cx, 200);
    EXPECT_EQ(dialog.cy, 100);
    EXPECT_EQ(dialog.style, afx::DsCaption | afx::DsSysMenu | afx::DsModalFrame | afx::DsThickFrame);
    EXPECT_EQ(dialog.caption, L"A \"quoted\"  caption");
    ASSERT_EQ(dialog.controls.size(), 2u);
    const afx::ControlTemplate_t& text1 = dialog.controls[0];
    EXPECT_EQ(text1.id, 65535u);
    EXPECT_EQ(text1.kind, afx::ControlKind_t::Static);
    // Only the position may be negative; the malformed cases show a width of -1 being refused.
    EXPECT_EQ(text1.x, -3);
    EXPECT_EQ(text1.y, 4);
    EXPECT_EQ(text1.cx, 50);
    EXPECT_EQ(text1.cy, 8);
    // The lone "-" in the style field stands for no style bits.
    EXPECT_EQ(text1.style, 0u);
    // Backslash and n become one line break and a doubled backslash becomes one; the blanks inside
    // the quotes are kept, the last one included.
    EXPECT_EQ(text1.text, L"Line one\nline two  \\ end ");
    const afx::ControlTemplate_t& button = dialog.controls[1];
    EXPECT_EQ(button.id, 1u);
    EXPECT_EQ(button.kind, afx::ControlKind_t::DefPushButton);
    EXPECT_EQ(button.style, afx::CsGroup | afx::CsTabStop);
    // The bytes C3 BC and C3 9F decode to U+00FC and U+00DF. The # lies inside the quotes and so
    // starts no comment, and the blanks after the closing quote are ignored.
    EXPECT_EQ(button.text, L"Gr\u00FC\u00DFe, #1");
}

TEST(DialogResourceText, EveryKindAndStyleHasItsName) {
    struct Case_t {
        const char* line;
        afx::ControlKind_t kind;
        std::uint32_t style;
    };
    // Each control style name occurs in one row only, so a name mapped to a wrong bit fails in the
    // row that shows it. The parser does not judge whether styles go together: CENTER and RIGHT
    // are accepted on the same control.
    const Case_t cases[] = {
        {"PUSHBUTTON 0 0 1 1 TABSTOP|GROUP|DISABLED", afx::ControlKind_t::PushButton,
         afx::CsTabStop | afx::CsGroup | afx::CsDisabled},
        {"DEFPUSHBUTTON 0 0 1 1 HIDDEN", afx::ControlKind_t::DefPushButton, afx::CsHidden},
        {"CHECKBOX 0 0 1 1 -", afx::ControlKind_t::CheckBox, 0},
        {"RADIOBUTTON 0 0 1 1 -", afx::ControlKind_t::RadioButton, 0},
        {"GROUPBOX 0 0 1 1 -", afx::ControlKind_t::GroupBox, 0},
        {"STATIC 0 0 1 1 CENTER|RIGHT|SUNKEN", afx::ControlKind_t::Static,
         afx::CsCenter | afx::CsRight | afx::CsSunken},
        {"FRAME 0 0 1 1 -", afx::ControlKind_t::Frame, 0},
        {"PICTURE 0 0 1 1 -", afx::ControlKind_t::Picture, 0},
        {"EDIT 0 0 1 1 BORDER|MULTILINE|READONLY|WANTRETURN|VSCROLL|HSCROLL", afx::ControlKind_t::Edit,
         afx::CsBorder | afx::CsMultiLine | afx::CsReadOnly | afx::CsWantReturn | afx::CsVScroll | afx::CsHScroll},
        {"COMBOBOX 0 0 1 1 -", afx::ControlKind_t::ComboBox, 0},
        {"LISTBOX 0 0 1 1 -", afx::ControlKind_t::ListBox, 0},
        {"PROGRESSBAR 0 0 1 1 SMOOTH", afx::ControlKind_t::ProgressBar, afx::CsSmooth},
        {"LISTVIEW 0 0 1 1 -", afx::ControlKind_t::ListView, 0},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.line);
        const afx::DialogTemplate_t dialog =
            afx::ParseDialogResource(Dialog("CONTROL 9 " + std::string(c.line) + " \"\""), 7);
        // Guards the indexing below, which would be undefined on an empty vector.
        ASSERT_EQ(dialog.controls.size(), 1u);
        EXPECT_EQ(dialog.controls[0].kind, c.kind);
        EXPECT_EQ(dialog.controls[0].style, c.style);
    }
    // CHILD is a dialog style, so it is read from the header line rather than from a row of the
    // table.
    EXPECT_EQ(afx::ParseDialogResource("DIALOG 7 1 1 CHILD \"\"", 7).style, afx::DsChild);
}

TEST(DialogResourceText, MalformedTextsAreRefusedNamingTheLine) {
    struct Case_t {
        std::string text;
        unsigned line;  // 0: the whole resource
        // The message without its "Dialog resource 7" prefix, which the loop puts in front before
        // it compares the whole text.
        std::wstring problem;
    };
    // A left-out field is noticed through the token that takes its place: without a height, the
    // style "-" is read as the height and reported as no number, while a quotation mark in the
    // style's place reports the style as missing. 4294967296 is 2^32, one more than an unsigned
    // 32-bit id holds, and 2147483648 is 2^31, one more than a signed 32-bit x holds. In the last
    // row a lone E9 byte opens a UTF-8 sequence that the letter t breaks off.
    const std::vector<Case_t> cases = {
        {"", 0, L"no DIALOG line"},
        {"# nothing but a comment\n\n", 0, L"no DIALOG line"},
        {"CONTROL 1 STATIC 0 0 1 1 - \"\"\nDIALOG 7 1 1 - \"\"", 1, L"a CONTROL line before the DIALOG line"},
        {"DIALOG 7 1 1 - \"\"\nDIALOG 7 1 1 - \"\"", 2, L"a second DIALOG line"},
        {"DIALOG 8 1 1 - \"\"", 1, L"the dialog id 8 is not the resource number"},
        {"dialog 7 1 1 - \"\"", 1, L"unknown statement \"dialog\" (DIALOG or CONTROL expected)"},
        {"DIALOG 7 1x 1 - \"\"", 1, L"the width \"1x\" is not a decimal number"},
        {"DIALOG 7 1 1 \"\"", 1, L"the dialog style is missing"},
        {"DIALOG 7 1 1 -", 1, L"the caption is missing (a text in double quotation marks)"},
        {"DIALOG 7 1 1 CHILD|TABSTOP \"\"", 1, L"unknown dialog style \"TABSTOP\""},
        {"DIALOG 4294967296 1 1 - \"\"", 1, L"the dialog id \"4294967296\" is out of range"},
        {Dialog("CONTROL 1 BUTTON 0 0 1 1 - \"\""), 2, L"unknown control kind \"BUTTON\""},
        {Dialog("CONTROL 1 STATIC 0 0 -1 1 - \"\""), 2, L"the width \"-1\" is not a decimal number"},
        {Dialog("CONTROL 1 STATIC 2147483648 0 1 1 - \"\""), 2, L"the x \"2147483648\" is out of range"},
        {Dialog("CONTROL 1 STATIC - 0 1 1 - \"\""), 2, L"the x \"-\" is not a decimal number"},
        {Dialog("CONTROL 1 STATIC 0 0 1 - \"\""), 2, L"the height \"-\" is not a decimal number"},
        {Dialog("CONTROL 1 STATIC 0 0 1 1 \"\""), 2, L"the control style is missing"},
        {Dialog("CONTROL 1 STATIC 0 0 1 1 TABSTOP|CAPTION \"\""), 2, L"unknown control style \"CAPTION\""},
        {Dialog("CONTROL 1 STATIC 0 0 1 1 tabstop \"\""), 2, L"unknown control style \"tabstop\""},
        {Dialog("CONTROL 1 STATIC 0 0 1 1 TABSTOP||GROUP \"\""), 2,
         L"the control style \"TABSTOP||GROUP\" holds an empty name (\"-\" stands for none)"},
        {Dialog("CONTROL 1 STATIC 0 0 1 1 GROUP|GROUP \"\""), 2, L"the control style \"GROUP\" is named twice"},
        {Dialog("CONTROL 1 STATIC 0 0 1 1 - \"open"), 2, L"the text has no closing quotation mark"},
        {Dialog("CONTROL 1 STATIC 0 0 1 1 - \"ends in a backslash\\\""), 2, L"the text has no closing quotation mark"},
        {Dialog("CONTROL 1 STATIC 0 0 1 1 - \"a\\tb\""), 2,
         L"the text holds an unknown escape (only \\\", \\\\ and \\n)"},
        {Dialog("CONTROL 1 STATIC 0 0 1 1 - \"a\tb\""), 2,
         L"the text holds a control character (write \\n for a line break)"},
        {Dialog("CONTROL 1 STATIC 0 0 1 1 - \"a\" b"), 2, L"more after the closing quotation mark: \"b\""},
        {Dialog("CONTROL 1 STATIC 0 0 1 1 - \"\"\nCONTROL 2 STATIC 0 0 1 1 - \"\xE9t\xE9\""), 3, L"not UTF-8 text"},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.text);
        // ADD_FAILURE records a text that was wrongly accepted without leaving the test, so the
        // rows after it still run.
        try {
            afx::ParseDialogResource(c.text, 7);
            ADD_FAILURE() << "accepted";
        } catch (const afx::DialogResourceError_t& e) {
            EXPECT_EQ(e.GetResourceNumber(), 7u);
            EXPECT_EQ(e.GetResourceLine(), c.line);
            const std::wstring where =
                c.line == 0 ? L"Dialog resource 7: " : L"Dialog resource 7, line " + std::to_wstring(c.line) + L": ";
            EXPECT_EQ(e.GetMessage(), where + c.problem);
            // Only the end is compared, since the directory in front depends on where the sources
            // were built.
            EXPECT_TRUE(std::string(e.GetFile()).ends_with("AFX_DialogResource.cpp")) << e.GetFile();
        }
    }
}

// The program's own resources are selected before and after each test.
class DialogResources : public testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running with another module still selected.
    void SetUp() override { ASSERT_TRUE(win::SetResourceModule(nullptr)); }
    // Also runs after a test that a failed ASSERT left before its own reset.
    void TearDown() override { win::SetResourceModule(nullptr); }
};

TEST_F(DialogResources, ALanguageLibrarysResourceComesBeforeTheTemplateInCode) {
    EXPECT_EQ(afx::GetDialogTemplate(kTranslated).caption, L"Translated box");
    {
        // The empty wide literal in front turns the macro's string literal into a wide one by
        // concatenation.
        win::Library_t library(L"" AFX_TEST_LANGUAGE_LIBRARY);
        ASSERT_TRUE(win::SetResourceModule(library.GetHandle()));
        const afx::DialogTemplate_t& translated = afx::GetDialogTemplate(kTranslated);
        EXPECT_EQ(translated.caption, L"Bo\u00EEte traduite");
        EXPECT_EQ(translated.cx, 150);
        EXPECT_EQ(translated.style, afx::DsCaption | afx::DsSysMenu);
        ASSERT_EQ(translated.controls.size(), 1u);
        EXPECT_EQ(translated.controls[0].text, L"D'accord");
        // Read once and kept.
        EXPECT_EQ(&afx::GetDialogTemplate(kTranslated), &translated);
        // The library object ends with this block, so its module is deselected while the handle is
        // still valid.
        ASSERT_TRUE(win::SetResourceModule(nullptr));
    }
    // The template kept from the library must not answer once the program's own resources are
    // selected again.
    EXPECT_EQ(afx::GetDialogTemplate(kTranslated).caption, L"Translated box");
}

TEST_F(DialogResources, NeitherResourceNorTemplateInCodeIs1814) {
    for (const bool withLibrary : {false, true}) {
        SCOPED_TRACE(withLibrary);
        win::Library_t library(L"" AFX_TEST_LANGUAGE_LIBRARY);
        // The library is loaded in both rounds and selected only in the second, so the id is
        // looked for without and with a language resource module.
        ASSERT_TRUE(win::SetResourceModule(withLibrary ? library.GetHandle() : nullptr));
        try {
            afx::GetDialogTemplate(kNowhere);
            ADD_FAILURE() << "found";
        } catch (const win::Error_t& e) {
            EXPECT_EQ(e.GetCode(), win::ErrorResourceNameNotFound);
        }
        ASSERT_TRUE(win::SetResourceModule(nullptr));
    }
}

TEST_F(DialogResources, AMalformedResourceFailsEveryUse) {
    win::Library_t library(L"" AFX_TEST_LANGUAGE_LIBRARY);
    ASSERT_TRUE(win::SetResourceModule(library.GetHandle()));
    // The second round shows that a failed read leaves nothing behind: the same error comes again
    // instead of an empty or half-read template.
    for (int use = 0; use < 2; ++use) {
        try {
            afx::GetDialogTemplate(kMalformed);
            ADD_FAILURE() << "accepted";
        } catch (const afx::DialogResourceError_t& e) {
            EXPECT_EQ(e.GetResourceNumber(), kMalformed);
            EXPECT_EQ(e.GetResourceLine(), 2u);
            EXPECT_EQ(e.GetMessage(), L"Dialog resource 60031, line 2: unknown control kind \"BUTTON\"");
        }
    }
    ASSERT_TRUE(win::SetResourceModule(nullptr));
}

TEST_F(DialogResources, ThreadsAskingAtOnceShareOneTemplate) {
    win::Library_t library(L"" AFX_TEST_LANGUAGE_LIBRARY);
    ASSERT_TRUE(win::SetResourceModule(library.GetHandle()));
    // Sized before the threads start and never resized, so each thread can write its own element
    // without a lock.
    std::vector<const afx::DialogTemplate_t*> found(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < found.size(); ++i) {
        // The index is captured by value because the loop goes on changing it; the vector is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&found, i] {
            // An exception that left a thread's function would end the whole process, so it is
            // turned into a null pointer that the check after the join reports.
            try {
                found[i] = &afx::GetDialogTemplate(kTranslated);
            } catch (const std::exception&) {
                found[i] = nullptr;
            }
        });
    }
    // Joining makes the threads' writes visible here and keeps the library selected until the last
    // lookup is done.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const afx::DialogTemplate_t* dialog : found) {
        ASSERT_NE(dialog, nullptr);
        // Comparing addresses, not contents, shows that simultaneous requests do not each get a
        // template of their own.
        EXPECT_EQ(dialog, found[0]);
    }
    EXPECT_EQ(found[0]->caption, L"Bo\u00EEte traduite");
    ASSERT_TRUE(win::SetResourceModule(nullptr));
}

}  // namespace
