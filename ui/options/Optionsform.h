// The options dialog: bus speed, alarm sound, language, the search-type question, documents.
#pragma once

#include "framework/Forms.h"
#include "ui/shell/Skin.h"

#include <string>

namespace ui {

using namespace framework;

struct Program;

// State of the dialog while it is open.
struct OptionsDialogState {
    int deviceType = 0; // the detector type taken when the dialog opens; it chooses the passport
    // Which of the two lists of the dialog is open (at most one at a time).
    bool speedListOpen = false;
    bool languageListOpen = false;
};

class TfrmOptions : public TForm {
public:
    static constexpr int kClientWidth = 450;
    static constexpr int kClientHeight = 450;

    explicit TfrmOptions(Program& program);

    Program& program;
    OptionsDialogState state;

    TLabel* lbSpeed = nullptr;
    TLabel* lbSound = nullptr;
    TLabel* lbLanguage = nullptr;
    TLabel* lbShow = nullptr;
    TLabel* lbPasport = nullptr;
    TLabel* lbAboutProgramm = nullptr;
    TLabel* lbSpeedCurrent = nullptr;
    TLabel* lbLanguageCurrent = nullptr;
    TImage* imSound = nullptr;
    TImage* imShow = nullptr;
    TImage* imBevel = nullptr;
    TImage* imClose = nullptr;
    TPanel* pnSpeed = nullptr;
    TLabel* lbSpeed1200 = nullptr;
    TLabel* lbSpeed2400 = nullptr;
    TLabel* lbSpeed4800 = nullptr;
    TLabel* lbSpeed9600 = nullptr;
    TLabel* lbSpeed19200 = nullptr;
    TLabel* lbSpeed38400 = nullptr;
    TPanel* pnLang = nullptr;
    TLabel* lbLangRus = nullptr;
    TLabel* lbLangEng = nullptr;
    TLabel* lbLangDE = nullptr;
    TLabel* lbLangFR = nullptr;

    // imCloseMouseEnter is Skin().MouseEnter(), and so on.
    SkinButton& Skin() { return closeSkin_; }

    // Behaviour of the dialog (OptionsformHandlers.cpp).
    void FormCreate();
    void FormShow();
    void imCloseClick();
    void lbSpeedCurrentClick();
    void lbLanguageCurrentClick();
    void lbSpeed1200Click();
    void lbSpeed2400Click();
    void lbSpeed4800Click();
    void lbSpeed9600Click();
    void lbSpeed19200Click();
    void lbSpeed38400Click();
    void lbLangRusClick();
    void lbLangEngClick();
    void lbLangDEClick();
    void lbLangFRClick();
    void imSoundClick();
    void imShowClick();
    void lbPasportClick();
    // The program's version, licence and the project's address in a small box.
    void lbAboutProgrammClick();

private:
    SkinButton closeSkin_;
};

// Height of an open list panel, by which the dialog grows while it is shown.
constexpr int kOptionsListHeight = 40;

// The passport document of a device type, relative to the runtime folder.
const char* PassportDocument(int deviceType);

} // namespace ui
