// The grid of the 32 bus addresses that the detector selection and logic-number forms share.
#pragma once

#include "core/RequestBoard.h"
#include "framework/Forms.h"
#include "ui/shell/Skin.h"

#include <array>
#include <string>

namespace ui {

using namespace framework;

// What differs between the two address forms.
struct AddressFormKind {
    const char* formName;
    const char* titleName; // lbSelect or lbChangeNumber
    int titleLine;         // language lines of the title and the three legend texts
    int freeLine, busyLine, currentLine;
    TColor busyColor, freeColor, currentColor; // the swatches beside the three legend texts
    bool firstPanelAfterTitle; // field order: pn1 right after the title (selection form)
    core::ScanForm scanForm;   // whose scan the button starts
};

struct Program;

// An address panel in the colour of its meaning, with the caption colour that reads on it.
void PaintAddressPanel(TPanel* panel, TColor colour);

class TAddressForm : public TForm {
public:
    static constexpr int kClientWidth = 450;
    static constexpr int kClientHeight = 400;

    TPanel* pnMain = nullptr;
    TLabel* title = nullptr; // lbSelect / lbChangeNumber
    TImage* imClose = nullptr;
    TShape* shBusy = nullptr;
    TShape* shFree = nullptr;
    TShape* shCurrent = nullptr;
    TLabel* lbBusy = nullptr;
    TLabel* lbFree = nullptr;
    TLabel* lbCurrent = nullptr;
    TImage* imScan = nullptr;
    TGauge* cProgress = nullptr;
    std::array<TPanel*, 32> pnN{}; // pn1 .. pn32 at index 0 .. 31
    TLabel* lbScan = nullptr;

    // The skin handlers: imCloseMouseEnter is Skin("imClose").MouseEnter(), and so on.
    SkinButton& Skin(const std::string& family);

    // Colours, captions, legend and layout; run once by the constructor.
    void FormCreate();

protected:
    TAddressForm(Program& program, const AddressFormKind& kind);

    Program& program;
    // Binds the form's handlers (defined by each form).
    virtual void BindHandlers() = 0;

    AddressFormKind kind_;

private:
    std::array<SkinButton, 2> skins_; // imClose, imScan
};

} // namespace ui
