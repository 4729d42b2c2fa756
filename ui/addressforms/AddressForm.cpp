// Construction and creation-time layout of the two address forms.
#include "ui/addressforms/AddressForm.h"

#include "core/Language.h"
#include "ui/shell/Keyboard.h"
#include "ui/shell/Palette.h"
#include "ui/shell/Startup.h"

#include <stdexcept>

namespace ui {

// Builds the controls that both address forms share, then fills in their colours, texts and
// positions. The constructor creates them under pnMain, in an order chosen by
// kind.firstPanelAfterTitle, and prepares the two skinned buttons. It leaves BindHandlers and
// FormCreate to the derived constructors, because a virtual call from here could not reach their
// overrides. FormCreate then derives each position from ones set before it, so its steps cannot be
// freely reordered.
TAddressForm::TAddressForm(Program& program, const AddressFormKind& kind)
    : TForm(kind.formName), program(program), kind_(kind) {
    SetBorderStyle(bsNone);
    SetColor(kFormBackground);
    resize(kClientWidth, kClientHeight);

    pnMain = new TPanel(this, "pnMain");
    pnMain->SetBevelOuter(bvNone);
    pnMain->SetColor(kFormBackground);
    pnMain->SetBounds(0, 0, kClientWidth, kClientHeight);
    pnMain->SetAlign(alClient);

    title = new TLabel(pnMain, kind.titleName);
    title->Font().SetHeight(19);
    title->Font().SetColor(kText);
    // Panel numbers run from 1 but indexes and addresses from 0: pn1 sits at index 0 and stands
    // for address 0, pn32 for address 31.
    auto addPanel = [this](int k) {
        auto* p = new TPanel(pnMain, "pn" + std::to_string(k));
        p->SetBevelOuter(bvNone);
        p->SetBounds(0, 0, 41, 41);
        p->Font().SetHeight(21);
        p->Font().SetColor(kText);
        p->SetCursor(crHandPoint);
        pnN[k - 1] = p;
    };
    // The counter carries on through all three places that add panels. The selection form makes
    // pn1 here and pn2 to pn32 after the close button, so the last loop adds none; the
    // logic-number form makes all 32 in that last loop.
    int nextPanel = 1;
    if (kind.firstPanelAfterTitle) addPanel(nextPanel++);
    imClose = new TImage(pnMain, "imClose");
    imClose->SetBounds(400, 10, 40, 35);
    imClose->SetAutoSize(true);
    LoadSkinPicture(imClose, "btClose2.jpg");
    // The selection form holds its panels right after the close button, the logic-number form
    // after the gauge; the creation order is also the drawing order.
    if (kind.firstPanelAfterTitle)
        while (nextPanel <= 32)
            addPanel(nextPanel++);

    auto swatch = [this](const char* name) {
        auto* s = new TShape(pnMain, name);
        s->SetPenStyle(psClear);
        s->SetBounds(0, 0, 41, 20);
        return s;
    };
    shBusy = swatch("shBusy");
    shFree = swatch("shFree");
    shCurrent = swatch("shCurrent");
    auto legend = [this](const char* name) {
        auto* l = new TLabel(pnMain, name);
        l->Font().SetHeight(15);
        l->Font().SetColor(kText);
        return l;
    };
    lbBusy = legend("lbBusy");
    lbFree = legend("lbFree");
    lbCurrent = legend("lbCurrent");
    imScan = new TImage(pnMain, "imScan");
    imScan->SetBounds(281, 341, 143, 37);
    imScan->SetStretch(true);
    LoadSkinPicture(imScan, "btActive.jpg");
    cProgress = new TGauge(pnMain, "cProgress");
    cProgress->SetBounds(0, kClientHeight - 8, kClientWidth, 8);
    cProgress->SetAlign(alBottom);
    cProgress->SetMaxValue(31);
    cProgress->Hide();
    while (nextPanel <= 32)
        addPanel(nextPanel++);
    // Created after imScan, so the caption is drawn over the button picture.
    lbScan = new TLabel(pnMain, "lbScan");
    lbScan->Font().SetHeight(15);
    lbScan->Font().SetColor(kText);

    // Copied so that the lambda below holds the value itself; kind may be a temporary that is gone
    // once construction ends.
    const core::ScanForm form = kind.scanForm;
    skins_[0] = CloseButtonSkin(imClose);
    skins_[1] =
        SkinButton({"imScan",
                    imScan,
                    kStandardPictures,
                    nullptr,
                    {},
                    lbScan,
                    "btInActive.jpg",
                    nullptr,
                    kTextDisabled,
                    [this, form] { return !this->program.session.Board().ScanBusy(form); }});
    BindAddressFormKeyboard(*this);
}

// The reference points into skins_, so it lasts as long as the form. An unknown name throws, which
// makes a misspelt one in BindHandlers stop the construction.
SkinButton& TAddressForm::Skin(const std::string& family) {
    for (SkinButton& s : skins_)
        if (s.Family() == family) return s;
    throw std::out_of_range("no skinned button " + family);
}

// Changes colours only; callers keep the panel's tag and the session's address state in step
// themselves.
void PaintAddressPanel(TPanel* panel, TColor colour) {
    panel->SetColor(colour);
    panel->Font().SetColor(AddressCaptionColour(colour));
}

void TAddressForm::FormCreate() {
    SetColor(kFormBackground);
    for (int k = 1; k <= 32; ++k) {
        // The click handlers read the address back from this caption with std::stoi, so it must
        // stay a plain number.
        pnN[k - 1]->SetCaption(std::to_string(k - 1));
        PaintAddressPanel(pnN[k - 1], kAddressFree);
    }
    // Texts are set before the layout, which reads the labels' sizes to centre them.
    title->SetCaption(program.texts.LangLine(kind_.titleLine));
    lbScan->SetCaption(program.texts.LangLine(97));
    lbFree->SetCaption(program.texts.LangLine(kind_.freeLine));
    lbBusy->SetCaption(program.texts.LangLine(kind_.busyLine));
    lbCurrent->SetCaption(program.texts.LangLine(kind_.currentLine));

    TPanel* pn1 = pnN[0];
    const int w = pn1->Width();
    const int h = pn1->Height();
    for (TShape* s : {shFree, shBusy, shCurrent}) {
        s->SetWidth(w);
        s->SetHeight(h / 2);
    }
    shBusy->SetBrushColor(kind_.busyColor);
    shFree->SetBrushColor(kind_.freeColor);
    shCurrent->SetBrushColor(kind_.currentColor);
    cProgress->SetForeColor(kStateNormal);

    const int formWidth = Width();
    const int formHeight = Height();
    title->SetLeft((formWidth - title->Width()) / 2);
    // Eight panels and seven gaps of 10: with 41 wide panels on a 450 wide form, (450 - 328 - 70)
    // / 2 puts the first column at 26.
    pn1->SetLeft((formWidth - 8 * w - 70) / 2);
    for (int k = 2; k <= 8; ++k)
        pnN[k - 1]->SetLeft(pnN[k - 2]->Left() + w + 10);
    for (int k = 9; k <= 32; ++k)
        pnN[k - 1]->SetLeft(pnN[k - 9]->Left());
    // Four rows and three gaps, centred and then raised by 20: (400 - 164 - 30) / 2 - 20 = 83.
    pn1->SetTop((formHeight - 4 * h - 30) / 2 - 20);
    for (int k = 2; k <= 8; ++k)
        pnN[k - 1]->SetTop(pn1->Top());
    for (int k = 9; k <= 32; ++k)
        pnN[k - 1]->SetTop(pnN[k - 9]->Top() + h + 10);
    // ShowShared in the selection form repeats this formula to put the title back, so change both
    // together.
    title->SetTop((pn1->Top() - title->Height()) / 2);
    imClose->SetTop(10);
    imClose->SetLeft(formWidth - imClose->Width() - 10);

    const int swatchHeight = shFree->Height();
    // Index 24 is pn25, the first panel of the fourth row: 236 + 41 = 277.
    const int gridBottom = pnN[24]->Top() + h;
    for (TShape* s : {shFree, shBusy, shCurrent})
        s->SetLeft(pn1->Left());
    // Centres three swatches and two gaps in the space under the grid: (400 - 277 - 60 - 20) / 2 +
    // 277 = 298.
    shFree->SetTop((formHeight - gridBottom - 3 * swatchHeight - 20) / 2 + gridBottom);
    shBusy->SetTop(shFree->Top() + swatchHeight + 10);
    shCurrent->SetTop(shBusy->Top() + swatchHeight + 10);
    for (auto [label, s] :
         {std::pair{lbFree, shFree}, std::pair{lbBusy, shBusy}, std::pair{lbCurrent, shCurrent}}) {
        label->SetLeft(s->Left() + s->Width() + 10);
        label->SetTop((s->Height() - label->Height()) / 2 + s->Top());
    }
    TPanel* pn32 = pnN[31];
    // Lines the button up with the grid's right edge and the last swatch's bottom.
    imScan->SetLeft(pn32->Left() + pn32->Width() - imScan->Width());
    imScan->SetTop(shCurrent->Top() + shCurrent->Height() - imScan->Height());
    lbScan->SetLeft(imScan->Left() + (imScan->Width() - lbScan->Width()) / 2);
    lbScan->SetTop(imScan->Top() + (imScan->Height() - lbScan->Height()) / 2);
}

} // namespace ui
