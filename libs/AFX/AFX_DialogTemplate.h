#pragma once
// Dialog templates: what a dialog resource holds - the dialog's size in dialog
// units, its style and caption, and its controls with their ids, kinds, texts,
// places and styles in creation (and tab) order. The program's dialogs are
// resources of type "DIALOG" in the resource table (AFX_DialogResource.h
// describes their text), so that a language library carries them translated;
// dialogs are built from a template by number (afx::DialogWindow_t).
//
// Dialog units scale with the dialog's font: a horizontal unit is a quarter of
// the font's average character width, a vertical unit an eighth of its height.

#include <cstdint>
#include <string>
#include <vector>

namespace afx {

enum class ControlKind_t : std::uint8_t {
    PushButton,
    DefPushButton,  // the button that Enter presses
    CheckBox,
    RadioButton,
    GroupBox,
    Static,   // a text
    Frame,    // an empty static frame, also the placeholder of an embedded dialog
    Picture,  // a static holding a bitmap
    Edit,
    ComboBox,
    ListBox,
    ProgressBar,
    ListView,  // the report-view list control
};

// Control styles.
enum : std::uint32_t {
    CsTabStop = 0x1,
    CsGroup = 0x2,
    CsDisabled = 0x4,
    CsHidden = 0x8,     // created invisible
    CsBorder = 0x10,
    CsMultiLine = 0x20,
    CsReadOnly = 0x40,
    CsWantReturn = 0x80,
    CsVScroll = 0x100,
    CsHScroll = 0x200,
    CsSmooth = 0x400,   // progress bar
    CsCenter = 0x800,   // centred text
    CsRight = 0x1000,   // right-aligned text
    CsSunken = 0x2000,
};

// Dialog styles.
enum : std::uint32_t {
    DsCaption = 0x1,
    DsSysMenu = 0x2,    // a close box
    DsModalFrame = 0x4,
    DsThickFrame = 0x8,  // resizable
    DsChild = 0x10,     // embedded in another window
};

struct ControlTemplate_t {
    std::uint32_t id = 0;
    ControlKind_t kind = ControlKind_t::Static;
    std::wstring text;
    // Place and size in dialog units.
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    std::uint32_t style = 0;

    bool operator==(const ControlTemplate_t&) const = default;
};

struct DialogTemplate_t {
    std::uint32_t id = 0;
    std::wstring caption;
    // Client size in dialog units.
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    std::uint32_t style = 0;
    std::vector<ControlTemplate_t> controls;

    bool operator==(const DialogTemplate_t&) const = default;
};

// Registers a template in code under its id, replacing one registered before
// (for tests and tools; the program's dialogs are resources).
void RegisterDialogTemplate(const DialogTemplate_t& dialogTemplate);
// The template of the "DIALOG" resource with the number in the resource
// module (win::LoadCustomResource: the language library when one is
// selected, else the program's own table), read when first asked for and
// kept; else the one registered in code under the id; neither: win::Error_t
// 1814. A malformed resource is afx::DialogResourceError_t. Like every
// resource lookup it needs the resource module selected (glo::Assert_t
// before). The reference stays valid for the life of the program. Safe from
// any thread.
const DialogTemplate_t& GetDialogTemplate(std::uint32_t id);

// Registers a template in code when the program starts (a namespace-scope
// object in the source that uses it).
class DialogTemplateRegistration_t {
public:
    explicit DialogTemplateRegistration_t(const DialogTemplate_t& dialogTemplate) {
        RegisterDialogTemplate(dialogTemplate);
    }
};

}  // namespace afx
