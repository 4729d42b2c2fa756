// Keyboard use and screen-reader names of the forms: tab stops, focus on each screen's main
// action, Esc, the zone panel's keys and the options dialog's lists.
#include "ui/shell/Keyboard.h"

#include "core/Language.h"
#include "core/Session.h"
#include "core/Settings.h"
#include "ui/addressforms/AddressForm.h"
#include "ui/options/Optionsform.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Startup.h"

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using core::KELDSENSOR;

namespace ui {

namespace {

constexpr int kNextLine = 5;
constexpr int kBackLine = 6;
// The language files have no word for these two; screen readers get English.
constexpr const char* kCloseName = "Close";
constexpr const char* kInfoName = "Info";

std::string FileNameOf(const TImage* image) {
    const std::string& path = image->FileName();
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A check or radio picture: a tab stop whose caption names it and marks its focus. Space switches
// a check box; Return never does (it is the key that confirms, and would change it unseen).
void MakeChoice(TImage* picture, TLabel* caption, TAccessibleRole role,
                std::function<bool()> checked) {
    picture->SetTabStop(true);
    picture->Accessibility().role = role;
    picture->Accessibility().checked = std::move(checked);
    if (caption) caption->SetFocusControl(picture);
    if (role == arCheckBox)
        picture->OnKeyDown = [](TKey& key, TShiftState) {
            if (key == VK_RETURN) key = 0;
        };
}

// The panel of an address grid next to `from` in the arrow's direction, by their places: the
// grid's rows and columns are where the panels are drawn.
TPanel* GridNeighbour(const std::array<TPanel*, 32>& grid, const TPanel* from, TKey key) {
    TPanel* best = nullptr;
    int bestDistance = 0;
    for (TPanel* p : grid) {
        if (p == from || !p->Showing()) continue;
        const int dx = p->Left() - from->Left();
        const int dy = p->Top() - from->Top();
        const bool across = key == VK_LEFT || key == VK_RIGHT;
        if (across ? dy != 0 : dx != 0) continue;
        const int d = across ? dx : dy;
        if ((key == VK_LEFT || key == VK_UP) ? d >= 0 : d <= 0) continue;
        if (!best || std::abs(d) < bestDistance) {
            best = p;
            bestDistance = std::abs(d);
        }
    }
    return best;
}

// The next showing entry of a list after (or before) `from`, round the list.
TLabel* Neighbour(const std::vector<TLabel*>& entries, TLabel* from, int step) {
    const int n = static_cast<int>(entries.size());
    int i = 0;
    while (i < n && entries[static_cast<size_t>(i)] != from)
        ++i;
    for (int k = 1; k <= n; ++k) {
        TLabel* e = entries[static_cast<size_t>(((i + step * k) % n + n) % n)];
        if (e->Showing()) return e;
    }
    return from;
}

} // namespace

// ---- Main window --------------------------------------------------------------------------------

void TfrmMain::BindKeyboard() {
    SetKeyPreview(true);
    OnKeyDown = [this](TKey& key, TShiftState shift) { FormKeyDown(key, shift); };

    // Search-type choice: two radio pictures (the arrow keys move between them as in a radio
    // group) and the check.
    MakeChoice(searchType.imAuto, searchType.lbAuto, arRadioButton,
               [this] { return !program.settings.SearchType(); });
    MakeChoice(searchType.imManual, searchType.lbManual, arRadioButton,
               [this] { return program.settings.SearchType(); });
    MakeChoice(searchType.imDoNotAsk, searchType.lbDoNotAsk, arCheckBox,
               [this] { return program.settings.DoNotAsk(); });
    for (TImage* radio : {searchType.imAuto, searchType.imManual}) {
        radio->OnKeyDown = [this](TKey& key, TShiftState) {
            if (key != VK_UP && key != VK_DOWN && key != VK_LEFT && key != VK_RIGHT) return;
            key = 0;
            if (searchType.imAuto->Focused()) {
                lbManualClick();
                searchType.imManual->SetFocus();
            } else {
                lbAutoClick();
                searchType.imAuto->SetFocus();
            }
        };
    }
    SyncSearchTypeTabStop();

    // Manual search: the captions name the inputs; Enter in them (or in the focus sink that
    // takes over from the logic number) is Find, and Tab goes on from the sink as from the
    // logic number.
    manual.lbManualCOMPort->SetFocusControl(manual.cbManualCOMPort);
    manual.lbManualLogicNumber->SetFocusControl(manual.edManualLogicNumber);
    // The order the panel is read in: what to fill in, what to do with it, the way back.
    manual.pnManualSearch->SetTabOrder({manual.cbManualCOMPort, manual.edManualLogicNumber,
                                        manual.imFind, manual.imManualNext, manual.imSetupWizzard,
                                        manual.imManualBack});
    for (TControl* input : std::initializer_list<TControl*>{
             manual.cbManualCOMPort, manual.edManualLogicNumber, manual.edFocus, manual.btFocus}) {
        input->OnKeyDown = [this, input](TKey& key, TShiftState shift) {
            if (key == VK_RETURN && manual.imFind->Enabled()) {
                key = 0;
                manual.imFind->SetFocus();
                imFindClick();
            } else if (key == VK_TAB && (input == manual.btFocus || input == manual.edFocus)) {
                key = 0;
                if (shift & ssShift)
                    manual.edManualLogicNumber->SetFocus();
                else
                    FocusMainAction();
            }
        };
    }
    manual.btFocus->Accessibility().role = arIgnored;
    manual.edFocus->Accessibility().role = arIgnored;
    manual.edFocus->SetTabStop(false);
    manual.btFocus->SetTabStop(false);

    // Automatic search: Enter on a found detector is Next.
    autoSearchScreen.lbAutoSpisok->OnKeyDown = [this](TKey& key, TShiftState) {
        if (key != VK_RETURN || !autoSearchScreen.imAutoNext->Enabled()) return;
        key = 0;
        imAutoNextClick();
    };

    // Working screen.
    working.lbState->SetFocusControl(working.shState);
    working.shState->Accessibility().role = arStatusBar;
    working.lbSite->SetTabStop(true);
    working.lbSite->Accessibility().role = arLink;
    wizardScreen.imWizzardNext->Accessibility().name = [this] {
        return program.texts.LangLine(kNextLine);
    };
    wizardScreen.imWizzardBack->Accessibility().name = [this] {
        return program.texts.LangLine(kBackLine);
    };
    wizardScreen.imWizzardInfo->Accessibility().name = [] { return std::string(kInfoName); };
    for (int n = 1; n <= 12; ++n) {
        const int i = n - 1;
        TShape* frame = working.shZoneN_1[i];
        // One zone is the tab stop; the arrow keys move between them.
        frame->SetTabStop(n == focusZone_);
        frame->Accessibility().role = arIndicator;
        frame->Accessibility().value = [this, i] {
            const KELDSENSOR* s = program.session.Record();
            const int level = s ? s->Zone(i).Level() : 0;
            return level > 127 ? 0 : level; // 255: not read yet
        };
        frame->Accessibility().maxValue = 127;
        working.lbZoneN[i]->SetFocusControl(frame);
        frame->OnKeyDown = [this, n](TKey& key, TShiftState) { shZoneN_1KeyDown(n, key); };
        TImage* box = working.imZoneN[i];
        box->Accessibility().role = arCheckBox;
        box->Accessibility().name = [n] { return std::to_string(n); };
        box->Accessibility().checked = [box] { return box->Tag() != 0; };
    }
}

void TfrmMain::SyncSearchTypeTabStop() {
    // The two radio pictures are one tab stop, the chosen one; the arrows move between them.
    const bool manualChosen = program.settings.SearchType();
    searchType.imManual->SetTabStop(manualChosen);
    searchType.imAuto->SetTabStop(!manualChosen);
}

void TfrmMain::FormKeyDown(TKey& key, TShiftState shift) {
    // Ctrl+Q: the window's close, with its question.
    if (key == 'Q' && (shift & ssCtrl) != 0) {
        key = 0;
        Close();
        return;
    }
    if (key != VK_ESCAPE) return;
    if (wizard.active && wizard.hintShown && wizardScreen.pnWizzard->Showing()) {
        key = 0;
        imWizzardInfoClick();
        return;
    }
    if (manual.pnManualSearch->Showing()) {
        key = 0;
        imManualBackClick();
        FocusMainAction();
    } else if (autoSearchScreen.pnAutoSearch->Showing()) {
        key = 0;
        imAutoBack2Click();
        FocusMainAction();
    } else if (working.pnGeneral->Showing() && working.imCancel->Showing() &&
               working.imCancel->Enabled()) {
        const KELDSENSOR* s = program.session.Record();
        if (!s || s->SettingsMode() != 1) return;
        key = 0;
        imCancelClick();
    }
}

void TfrmMain::FocusMainAction() {
    // Shown with all its panels (the window itself may still be hidden at start).
    auto shown = [](const TControl* c) { return c->Widget()->isVisibleTo(c->Widget()->window()); };
    auto first = [shown](std::initializer_list<TControl*> candidates) {
        for (TControl* c : candidates)
            if (shown(c) && c->Enabled()) {
                c->SetFocus();
                return;
            }
    };
    // The working screen covers the search panels once it is shown.
    if (shown(working.pnGeneral)) {
        const KELDSENSOR* s = program.session.Record();
        if (shown(working.imSaveSetting) && s && s->SettingsMode() == 1 && !wizard.active)
            FocusZone(focusZone_);
        else
            first({wizardScreen.imWizzardNext, working.imSetting, working.imSaveSetting});
    } else if (shown(searchType.pnSearchType)) {
        first({searchType.imNext});
    } else if (shown(manual.pnManualSearch)) {
        // The COM port first; after a find, whose inputs are locked, Next.
        first({manual.cbManualCOMPort, manual.imManualNext, manual.imSetupWizzard});
        // Typing replaces the proposed number, as after Tab.
        if (manual.cbManualCOMPort->Focused()) manual.cbManualCOMPort->SelectAll();
    } else if (shown(autoSearchScreen.pnAutoSearch)) {
        first({autoSearchScreen.lbAutoSpisok, autoSearchScreen.imAutoStop,
               autoSearchScreen.imAutoBack});
    }
}

void TfrmMain::FocusZone(int n) {
    if (n < 1 || n > 12) return;
    working.shZoneN_1[focusZone_ - 1]->SetTabStop(false);
    focusZone_ = n;
    working.shZoneN_1[n - 1]->SetTabStop(true);
    working.shZoneN_1[n - 1]->SetFocus();
}

void TfrmMain::shZoneN_1KeyDown(int n, TKey& key) {
    switch (key) {
    case VK_UP:
    case VK_DOWN:
        StepZoneHandle(n, key == VK_UP); // as a step click above or below the handle
        break;
    case VK_SPACE:
        // As a click on the enable picture, which takes clicks only while shown and enabled.
        if (working.imZoneN[n - 1]->Showing() && working.imZoneN[n - 1]->Enabled()) imZoneNClick(n);
        break;
    case VK_LEFT:
        FocusZone(n > 1 ? n - 1 : 1);
        break;
    case VK_RIGHT:
        FocusZone(n < 12 ? n + 1 : 12);
        break;
    case VK_HOME:
        FocusZone(1);
        break;
    case VK_END:
        FocusZone(12);
        break;
    default:
        return;
    }
    key = 0;
}

// ---- Options dialog -----------------------------------------------------------------------------

void BindOptionsKeyboard(TfrmOptions& f) {
    TfrmOptions* form = &f;
    struct Row {
        TLabel* title;
        TLabel* current;
        TPanel* list;
        std::vector<TLabel*> entries;
        std::function<int()> chosen; // index of the entry of the current setting
    };
    // Shared by the handlers below, so the table lives as long as they do.
    const auto rows = std::make_shared<std::array<Row, 2>>(
        std::array<Row, 2>{Row{f.lbSpeed,
                               f.lbSpeedCurrent,
                               f.pnSpeed,
                               {f.lbSpeed1200, f.lbSpeed2400, f.lbSpeed4800, f.lbSpeed9600,
                                f.lbSpeed19200, f.lbSpeed38400},
                               [form] { return form->program.settings.SpeedType(); }},
                           Row{f.lbLanguage,
                               f.lbLanguageCurrent,
                               f.pnLang,
                               {f.lbLangRus, f.lbLangEng, f.lbLangDE, f.lbLangFR},
                               [form] { return form->program.settings.LangType(); }}});

    for (size_t k = 0; k < rows->size(); ++k) {
        Row& r = (*rows)[k];
        r.current->SetTabStop(true);
        r.current->Accessibility().role = arPushButton;
        r.current->Accessibility().name = [rows, k] {
            const Row& row = (*rows)[k];
            return row.title->Caption() + " " + row.current->Caption();
        };
        // Opening the list puts the focus on the current entry; choosing one takes it back to
        // the row.
        std::function<void()> open = r.current->OnClick;
        r.current->OnClick = [rows, k, open] {
            const Row& row = (*rows)[k];
            if (open) open();
            if (!row.list->Visible()) return;
            const int i = row.chosen();
            TLabel* entry = i >= 0 && i < static_cast<int>(row.entries.size())
                                ? row.entries[static_cast<size_t>(i)]
                                : row.entries.front();
            (entry->Showing() ? entry : Neighbour(row.entries, entry, 1))->SetFocus();
        };
        for (size_t i = 0; i < r.entries.size(); ++i) {
            TLabel* entry = r.entries[i];
            const int index = static_cast<int>(i);
            entry->SetTabStop(true);
            entry->Accessibility().role = arRadioButton;
            entry->Accessibility().checked = [rows, k, index] {
                return (*rows)[k].chosen() == index;
            };
            std::function<void()> choose = entry->OnClick;
            entry->OnClick = [rows, k, choose] {
                if (choose) choose();
                if (!(*rows)[k].list->Visible()) (*rows)[k].current->SetFocus();
            };
            entry->OnKeyDown = [rows, k, entry](TKey& key, TShiftState) {
                const std::vector<TLabel*>& entries = (*rows)[k].entries;
                if (key == VK_LEFT || key == VK_UP)
                    Neighbour(entries, entry, -1)->SetFocus();
                else if (key == VK_RIGHT || key == VK_DOWN)
                    Neighbour(entries, entry, 1)->SetFocus();
                else
                    return;
                key = 0;
            };
        }
    }

    MakeChoice(f.imSound, f.lbSound, arCheckBox,
               [form] { return FileNameOf(form->imSound) == "cbOptionsOn.jpg"; });
    MakeChoice(f.imShow, f.lbShow, arCheckBox,
               [form] { return !form->program.settings.DoNotAsk(); });
    f.lbPasport->SetTabStop(true);
    f.lbPasport->Accessibility().role = arLink;
    f.imClose->Accessibility().name = [] { return std::string(kCloseName); };
    f.Accessibility().name = [] {
        return frmMain ? frmMain->working.lbOptions->Caption() : std::string();
    };

    // Esc closes an open list, else the dialog as its close button does.
    f.SetKeyPreview(true);
    f.OnKeyDown = [form, rows](TKey& key, TShiftState) {
        if (key != VK_ESCAPE) return;
        key = 0;
        for (const Row& row : *rows)
            if (row.list->Visible()) {
                row.current->OnClick();
                row.current->SetFocus();
                return;
            }
        if (form->imClose->OnClick) form->imClose->OnClick();
    };
    std::function<void()> show = f.OnShow;
    f.OnShow = [form, show] {
        if (show) show();
        form->lbSpeedCurrent->SetFocus();
    };
    // The main window takes the keyboard back when the dialog goes.
    f.OnHide = [] {
        if (frmMain && frmMain->Visible()) frmMain->SetFocus();
    };
}

// ---- Address forms ------------------------------------------------------------------------------

void BindAddressFormKeyboard(TAddressForm& f) {
    TAddressForm* form = &f;
    for (TPanel* panel : f.pnN) {
        panel->SetTabStop(true);
        panel->Accessibility().role = arPushButton;
        panel->OnKeyDown = [form, panel](TKey& key, TShiftState) {
            if (key != VK_LEFT && key != VK_RIGHT && key != VK_UP && key != VK_DOWN) return;
            if (TPanel* next = GridNeighbour(form->pnN, panel, key)) next->SetFocus();
            key = 0;
        };
    }
    f.imClose->Accessibility().name = [] { return std::string(kCloseName); };
    f.Accessibility().name = [form] { return form->title->Caption(); };
    f.SetKeyPreview(true);
    f.OnKeyDown = [form](TKey& key, TShiftState) {
        if (key != VK_ESCAPE || !form->imClose->OnClick) return;
        key = 0;
        form->imClose->OnClick();
    };
    f.OnShow = [form] { form->imScan->SetFocus(); };
    f.OnHide = [] {
        if (frmMain && frmMain->Visible()) frmMain->SetFocus();
    };
}

} // namespace ui
