// The progress page's reading of the installer's messages: field strings,
// the action texts and the progress state, on a recording view.

#include "InstallerEngine.h"
#include "InstallerMessages.h"

#include <gtest/gtest.h>

namespace {

// Keeps the last value of each call the message handler makes on the page, so tests can look at
// the outcome after each message. Numbers start at -1, which no test sends, so -1 means that the
// call has not happened yet.
struct RecordingView : CInstallProgressView {
    std::wstring action, percent;
    int minimum = -1, maximum = -1, position = -1;
    int shown = -1;
    int boxes = 0;
    std::wstring caption;
    unsigned boxLanguage = 0;
    void SetActionText(const std::wstring& text) override { action = text; }
    void SetPercentText(const std::wstring& text) override { percent = text; }
    void SetBarRange(int low, int high) override { minimum = low, maximum = high; }
    void SetBarPosition(int value) override { position = value; }
    void ShowBarAndCancel(bool show) override { shown = show ? 1 : 0; }
    int MessageBox(const std::wstring&, const std::wstring& title, unsigned, unsigned language) override {
        ++boxes;
        caption = title;
        boxLanguage = language;
        return IDOK;
    }
    void Beep(unsigned) override {}
};

// Texts for the ids the handler asks for. The %s in 263 takes the file's name, and "?" makes a
// request for any other id show up in the result.
std::wstring Strings(unsigned id) {
    switch (id) {
        case 261: return L"Copying files";
        case 263: return L"Copying %s";
        case 264: return L"Writing registry values";
        case 265: return L"Creating shortcuts";
        case 266: return L"Rolling back";
        default: return L"?";
    }
}

// State and view carry over from one Send to the next within a test, so the order of messages
// matters there. GoogleTest builds a new fixture for each test, which therefore starts from a
// fresh state.
class Handler : public testing::Test {
protected:
    int Send(unsigned kind, const std::wstring& text) {
        // The text always comes from a string and is never null; the null case has to call the
        // handler directly.
        return HandleInstallerMessage(state, view, &Strings, kind, text.c_str());
    }
    CInstallProgressState state;
    RecordingView view;
};

}  // namespace

TEST(InstallerFields, ProgressAndCommonDataTexts) {
    const struct {
        const wchar_t* text;
        bool ok;
        int type, f2, f3, f4;
    } progress[] = {
        {L"1: 0 2: 1000 3: 0 4: 1", true, 0, 1000, 0, 1},
        {L"1: 2 2: 512", true, 2, 512, 0, 0},
        {L"1: 2 2: 512 3: 9", true, 2, 512, 0, 0},  // field 2 ends a report
        {L"1: 1 2: 5 3: 1 4: 7", true, 1, 5, 1, 0}, // field 3 ends type 1
        {L"1: 3 2: 77", true, 3, 77, 0, 0},
        {L"", false, 0, 0, 0, 0},
        {L"2: 5", false, 0, 0, 0, 0},               // no type
        {L"1: 0 5: 3", false, 0, 0, 0, 0},          // unknown field
        {L"1: x", false, 0, 0, 0, 0},
        {L"1: 12 2: 3", false, 0, 0, 0, 0},          // the type is one digit
        {L"1:0 2: 3", false, 0, 0, 0, 0},
    };
    for (const auto& c : progress) {
        // New fields for each row, so the zeros expected for fields a text lacks cannot be
        // leftovers from the row before.
        CProgressFields fields;
        ASSERT_EQ(ParseProgressText(c.text, fields), c.ok) << c.text;
        // For a refused text the numbers in the table are only fillers and are not compared.
        if (c.ok) {
            EXPECT_EQ(fields.type, c.type) << c.text;
            EXPECT_EQ(fields.field2, c.f2) << c.text;
            EXPECT_EQ(fields.field3, c.f3) << c.text;
            EXPECT_EQ(fields.field4, c.f4) << c.text;
        }
    }
    CCommonDataFields common;
    EXPECT_TRUE(ParseCommonDataText(L"1: 0 2: 1033 3: 1252", common));
    EXPECT_EQ(common.type, 0);
    EXPECT_EQ(common.value, 1033);
    EXPECT_TRUE(ParseCommonDataText(L"1: 2 2: 0", common));
    EXPECT_EQ(common.type, 2);
    // Types 0 and 2 are taken above, type 1 is not. The last two texts fail because they lack the
    // type or field 2.
    EXPECT_FALSE(ParseCommonDataText(L"1: 1 2: 0", common));
    EXPECT_FALSE(ParseCommonDataText(L"", common));
    EXPECT_FALSE(ParseCommonDataText(L"1: 0 3: 4", common));
}

TEST(InstallerTexts, ActionStartAndActionData) {
    std::wstring shown;
    // What is shown starts after the full stop and space; the colons in the time must not mislead
    // the search.
    EXPECT_TRUE(ActionStartText(L"Action 14:02:11: InstallFiles. Copying new files", shown));
    EXPECT_EQ(shown, L"Copying new files");
    // Fifty characters are cut to 45 before the dots are added, which makes 48 in all.
    EXPECT_TRUE(ActionStartText(L"Action 1: X. " + std::wstring(50, L'a'), shown));
    EXPECT_EQ(shown, std::wstring(45, L'a') + L"...");
    // A marker to prove that both failing calls below, one without a full stop and one with
    // nothing after it, leave the output alone.
    shown = L"kept";
    EXPECT_FALSE(ActionStartText(L"No full stop here", shown));
    EXPECT_FALSE(ActionStartText(L"Action. ", shown));
    EXPECT_EQ(shown, L"kept");

    // A directory lets the file's name into the text, while a.txt without one gets the general
    // text. Other texts are cut at the first comma or at 45 characters. Dots already there are not
    // doubled, and going backward replaces even a file's name.
    const struct {
        std::wstring text;
        bool backward;
        std::wstring shown;
    } data[] = {
        {L"File: skyferry, Directory: /opt/Vorlix/Skyferry/, Size: 12", false, L"Copying skyferry..."},
        {L"File: a.txt", false, L"Copying files..."},
        {L"File: nothing", false, L"File: nothing..."},
        {L"Feature: Main, Parent: x", false, L"Feature: Main..."},
        {L"Key: HKLM\\Software", false, L"Writing registry values..."},
        {L"Shortcut: Skyferry", false, L"Creating shortcuts..."},
        {std::wstring(60, L'b'), false, std::wstring(45, L'b') + L"..."},
        {L"Already...", false, L"Already..."},
        {L"File: skyferry, Directory: /opt", true, L"Rolling back..."},
    };
    for (const auto& c : data) {
        EXPECT_EQ(ActionDataText(c.text, c.backward, &Strings), c.shown) << std::string(c.text.begin(), c.text.end());
    }
}

TEST_F(Handler, ProgressCountsUpAndDownAndAnswersTheCancel) {
    // A report before any reset changes nothing.
    EXPECT_EQ(Send(INSTALLMESSAGE_PROGRESS, L"1: 2 2: 10"), IDOK);
    // Still the starting value, so the bar was not touched.
    EXPECT_EQ(view.position, -1);
    EXPECT_EQ(Send(INSTALLMESSAGE_ACTIONDATA, L"File: a, Directory: b"), 1);
    EXPECT_EQ(view.action, L"");

    Send(INSTALLMESSAGE_PROGRESS, L"1: 0 2: 70000 3: 0 4: 1");
    // The range is cut to 16 bits: 70000 - 65536 = 4464. The first report afterwards moves the bar
    // to a scale of 100, so percentages are not affected by the cut.
    EXPECT_EQ(view.maximum, 70000 & 0xFFFF);
    Send(INSTALLMESSAGE_PROGRESS, L"1: 2 2: 35000");
    EXPECT_EQ(view.maximum, 100);
    EXPECT_EQ(view.position, 50);
    EXPECT_EQ(view.percent, L"50%");
    // The reports add up: 35000 + 699 = 35699 of 70000 is 50.998 per cent.
    Send(INSTALLMESSAGE_PROGRESS, L"1: 2 2: 699");
    EXPECT_EQ(view.percent, L"50%");  // truncated, not rounded

    // A rollback starts at 100 per cent and counts down.
    Send(INSTALLMESSAGE_PROGRESS, L"1: 0 2: 200 3: 1 4: 0");
    // The count starts at the total of 200, and 200 - 50 = 150 leaves 75 per cent.
    Send(INSTALLMESSAGE_PROGRESS, L"1: 2 2: 50");
    EXPECT_EQ(view.percent, L"75%");
    // The direction set by the last reset also decides the action text, so the file's name is not
    // shown during a rollback.
    Send(INSTALLMESSAGE_ACTIONDATA, L"File: skyferry, Directory: /opt");
    EXPECT_EQ(view.action, L"Rolling back...");

    state.cancelRequested = true;
    EXPECT_EQ(Send(INSTALLMESSAGE_PROGRESS, L"1: 2 2: 1"), IDCANCEL);
    // The cancel must be answered even when the text cannot be parsed, or the request would wait
    // for the next well-formed report.
    EXPECT_EQ(Send(INSTALLMESSAGE_PROGRESS, L"garbage"), IDCANCEL);
}

TEST_F(Handler, MessageKindsAndCommonData) {
    EXPECT_EQ(HandleInstallerMessage(state, view, &Strings, INSTALLMESSAGE_ERROR, nullptr), 0);
    // Sent before any error, because the boxes below take their language from the stored state.
    Send(INSTALLMESSAGE_COMMONDATA, L"1: 0 2: 1033");
    EXPECT_EQ(state.language, 1033u);
    // The low bits carry the style of the message box, so the handler has to separate them from
    // the kind before it chooses a caption. The IDOK is the view's own answer handed back.
    EXPECT_EQ(Send(INSTALLMESSAGE_ERROR | 0x10u, L"disk full"), IDOK);
    EXPECT_EQ(view.caption, L"Error");
    EXPECT_EQ(view.boxLanguage, 1033u);
    Send(INSTALLMESSAGE_FATALEXIT, L"x");
    EXPECT_EQ(view.caption, L"FatalError");
    Send(INSTALLMESSAGE_WARNING, L"x");
    EXPECT_EQ(view.caption, L"Warning");
    EXPECT_EQ(view.boxes, 3);
    // In common data type 2 carries a switch: 0 hides the bar and the cancel button, 1 shows them.
    Send(INSTALLMESSAGE_COMMONDATA, L"1: 2 2: 0");
    EXPECT_EQ(view.shown, 0);
    Send(INSTALLMESSAGE_COMMONDATA, L"1: 2 2: 1");
    EXPECT_EQ(view.shown, 1);
    // Kinds that show no box are told apart by their answer alone: 1 for information, start and
    // end, 0 for a source to resolve and files in use.
    EXPECT_EQ(Send(INSTALLMESSAGE_INFO, L"x"), 1);
    EXPECT_EQ(Send(INSTALLMESSAGE_RESOLVESOURCE, L"x"), 0);
    EXPECT_EQ(Send(INSTALLMESSAGE_INITIALIZE, L"x"), 1);
    EXPECT_EQ(Send(INSTALLMESSAGE_TERMINATE, L"x"), 1);
    EXPECT_EQ(Send(INSTALLMESSAGE_FILESINUSE, L"x"), 0);
    Send(INSTALLMESSAGE_ACTIONSTART, L"Action 14:02:11: InstallFiles. Copying new files");
    EXPECT_EQ(view.action, L"Copying new files");
}
