// The options dialog's controls at their design values and its bindings.
#include "ui/options/Optionsform.h"

#include "ui/shell/Keyboard.h"
#include "ui/shell/Palette.h"

namespace ui {

// Builds the options dialog in one pass: rows, pictures and two hidden list panels are created at
// design coordinates, then clicks are bound, and FormCreate fills in captions and colours. Most
// positions given here are only starting values, because FormShow lays the rows out again from
// measured heights and widths at showing. The click handlers change the settings and open or close
// the lists, which moves the rows once more.
TfrmOptions* frmOptions = nullptr;

namespace {
// The name doubles as caption until FormCreate sets the real one. Height 22 must match kEntryFont,
// to which list entries are reset before they are measured.
TLabel* Row(TWinControl* parent, const char* name, int left, int top, TColor color, bool link) {
    auto* l = new TLabel(parent, name);
    l->Font().SetHeight(22);
    l->Font().SetColor(color);
    if (link) {
        l->Font().SetStyle(fsUnderline);
        l->SetCursor(crHandPoint);
    }
    l->SetCaption(name);
    l->SetLeft(left);
    l->SetTop(top);
    return l;
}
} // namespace

TfrmOptions::TfrmOptions(Program& program) : TForm("frmOptions"), program(program) {
    SetBorderStyle(bsNone);
    SetColor(kFormBackground);
    // The height is also the one a closing list returns the dialog to.
    resize(kClientWidth, kClientHeight);

    lbSpeed = Row(this, "lbSpeed", 45, 70, kText, false);
    lbSound = Row(this, "lbSound", 45, 125, kText, false);
    lbLanguage = Row(this, "lbLanguage", 45, 180, kText, false);
    lbShow = Row(this, "lbShow", 45, 235, kText, false);
    // The text has to wrap inside a fixed box. FormShow turns auto-size on briefly to measure it
    // and keeps the larger of that height and 87.
    lbShow->SetAutoSize(false);
    lbShow->SetWordWrap(true);
    lbShow->SetBounds(45, 235, 193, 87);
    lbPasport = Row(this, "lbPasport", 45, 350, kLink, true);
    lbAboutProgramm = Row(this, "lbAboutProgramm", 45, 400, kLink, true);
    lbSpeedCurrent = Row(this, "lbSpeedCurrent", 350, 70, kLink, true);
    lbLanguageCurrent = Row(this, "lbLanguageCurrent", 350, 180, kLink, true);
    imSound = new TImage(this, "imSound");
    imSound->SetBounds(378, 125, 27, 27);
    imSound->SetAutoSize(true);
    // Only a placeholder: FormShow picks the picture from the stored choice.
    LoadSkinPicture(imSound, "cbOptionsOn.jpg");
    imShow = new TImage(this, "imShow");
    imShow->SetBounds(378, 265, 27, 27);
    imShow->SetAutoSize(true);
    LoadSkinPicture(imShow, "cbOptionsOn.jpg");
    imBevel = new TImage(this, "imBevel");
    imBevel->SetBounds(0, 330, kClientWidth, 2);
    imBevel->SetStretch(true);
    LoadSkinPicture(imBevel, "dsBevelH.png");
    imClose = new TImage(this, "imClose");
    // 450 - 50 = 400, and 40 wide ends at 440, which leaves a margin of 10.
    imClose->SetBounds(kClientWidth - 50, 10, 40, 35);
    imClose->SetAutoSize(true);
    LoadSkinPicture(imClose, "btClose2.jpg");

    pnSpeed = new TPanel(this, "pnSpeed");
    pnSpeed->SetBevelOuter(bvNone);
    pnSpeed->SetColor(kFormBackground);
    pnSpeed->SetBounds(0, 95, kClientWidth, 40);
    pnSpeed->Hide();
    int left = 45;
    // Each slot points at a member, so the loop fills the fields themselves; lefts run 45, 115, up
    // to 395.
    for (auto [slot, name] :
         {std::pair{&lbSpeed1200, "lbSpeed1200"}, std::pair{&lbSpeed2400, "lbSpeed2400"},
          std::pair{&lbSpeed4800, "lbSpeed4800"}, std::pair{&lbSpeed9600, "lbSpeed9600"},
          std::pair{&lbSpeed19200, "lbSpeed19200"}, std::pair{&lbSpeed38400, "lbSpeed38400"}}) {
        *slot = Row(pnSpeed, name, left, 8, kLink, true);
        left += 70;
    }
    // Speed codes run from 0 to 4, so this entry has none and its click does nothing.
    lbSpeed38400->Hide();

    pnLang = new TPanel(this, "pnLang");
    pnLang->SetBevelOuter(bvNone);
    pnLang->SetColor(kFormBackground);
    pnLang->SetBounds(0, 205, kClientWidth, 40);
    pnLang->Hide();
    left = 45;
    for (auto [slot, name] :
         {std::pair{&lbLangRus, "lbLangRus"}, std::pair{&lbLangEng, "lbLangEng"},
          std::pair{&lbLangDE, "lbLangDE"}, std::pair{&lbLangFR, "lbLangFR"}}) {
        *slot = Row(pnLang, name, left, 8, kLink, true);
        left += 100;
    }
    // Hidden, yet AlignLanguageEntries still places the next entry after its width; only
    // SpreadIfCrowded leaves it out.
    lbLangRus->Hide();

    closeSkin_ = CloseButtonSkin(imClose);
    closeSkin_.Bind([this] { imCloseClick(); });
    OnShow = [this] { FormShow(); };
    lbSpeedCurrent->OnClick = [this] { lbSpeedCurrentClick(); };
    lbLanguageCurrent->OnClick = [this] { lbLanguageCurrentClick(); };
    lbSpeed1200->OnClick = [this] { lbSpeed1200Click(); };
    lbSpeed2400->OnClick = [this] { lbSpeed2400Click(); };
    lbSpeed4800->OnClick = [this] { lbSpeed4800Click(); };
    lbSpeed9600->OnClick = [this] { lbSpeed9600Click(); };
    lbSpeed19200->OnClick = [this] { lbSpeed19200Click(); };
    lbSpeed38400->OnClick = [this] { lbSpeed38400Click(); };
    lbLangRus->OnClick = [this] { lbLangRusClick(); };
    lbLangEng->OnClick = [this] { lbLangEngClick(); };
    lbLangDE->OnClick = [this] { lbLangDEClick(); };
    lbLangFR->OnClick = [this] { lbLangFRClick(); };
    imSound->OnClick = [this] { imSoundClick(); };
    imShow->OnClick = [this] { imShowClick(); };
    lbPasport->OnClick = [this] { lbPasportClick(); };
    lbAboutProgramm->OnClick = [this] { lbAboutProgrammClick(); };

    // Must follow the creation of the controls, since it uses them without null checks.
    FormCreate();
    BindOptionsKeyboard(*this);
}

} // namespace ui
