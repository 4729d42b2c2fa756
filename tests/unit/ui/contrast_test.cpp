// Every caption on a coloured address panel, and every legend and title of the address forms,
// reads: a contrast ratio of at least 4.5:1 by the WCAG 2 relative luminance.
#include "ui/addressforms/Selectform.h"
#include "ui/shell/Palette.h"

#include "support/UiFixture.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace ui;
using namespace framework;

namespace {

// Relative luminance of a framework colour 0x00BBGGRR.
double Luminance(TColor colour) {
    const auto channel = [](int v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const int r = colour & 0xFF;
    const int g = (colour >> 8) & 0xFF;
    const int b = (colour >> 16) & 0xFF;
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

double Contrast(TColor a, TColor b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(ContrastTest, TheFormulaGivesTheKnownRatios) {
    EXPECT_NEAR(Contrast(0x000000, 0xFFFFFF), 21.0, 1e-9);
    EXPECT_NEAR(Contrast(0x777777, 0x777777), 1.0, 1e-9);
    // The old taken/free caption pair: #313131 on #5D5D5D.
    EXPECT_NEAR(Contrast(3223857, 6118749), 1.98, 0.01);
}

TEST(ContrastTest, EveryAddressPanelColourHasACaptionThatReads) {
    struct Pair {
        const char* meaning;
        TColor panel;
    };
    for (Pair p : {Pair{"free", kAddressFree}, Pair{"this detector", kAddressThis},
                   Pair{"another detector", kAddressOther}, Pair{"taken", kAddressTaken},
                   Pair{"shared by two", kAddressShared}}) {
        SCOPED_TRACE(p.meaning);
        const double ratio = Contrast(AddressCaptionColour(p.panel), p.panel);
        RecordProperty(p.meaning, std::to_string(ratio));
        EXPECT_GE(ratio, 4.5);
    }
    // Five meanings, five colours: one colour never stands for two things.
    const TColor colours[] = {kAddressFree, kAddressThis, kAddressOther, kAddressTaken,
                              kAddressShared};
    for (size_t i = 0; i < 5; ++i)
        for (size_t j = i + 1; j < 5; ++j)
            EXPECT_NE(colours[i], colours[j]);
}

class AddressFormContrastTest : public UiTest {};

// What the real forms paint: each panel's caption against its panel, after every way a panel is
// coloured; the titles and legends against the form.
TEST_F(AddressFormContrastTest, TheFormsCaptionsReadOnWhatTheyArePaintedOn) {
    for (TAddressForm* form : {static_cast<TAddressForm*>(frmSelectDetector),
                               static_cast<TAddressForm*>(frmChangeNumber)}) {
        SCOPED_TRACE(form->Name());
        const TColor colours[] = {kAddressFree, kAddressThis, kAddressOther, kAddressTaken,
                                  kAddressShared};
        for (int a = 0; a < 32; ++a)
            PaintAddressPanel(form->pnN[a], colours[a % 5]);
        for (TPanel* panel : form->pnN) {
            SCOPED_TRACE(panel->Caption());
            EXPECT_GE(Contrast(panel->Font().Color(), panel->Color()), 4.5);
        }
        for (TLabel* label : {form->title, form->lbFree, form->lbBusy, form->lbCurrent})
            EXPECT_GE(Contrast(label->Font().Color(), form->Color()), 4.5) << label->Name();
    }
    // The selection form's remedy under a number two detectors share, and the panel it marks, as
    // its scan paints them.
    frmSelectDetector->ShowShared({4});
    EXPECT_GE(Contrast(frmSelectDetector->lbShared->Font().Color(), frmSelectDetector->Color()),
              4.5);
    EXPECT_GE(
        Contrast(frmSelectDetector->pnN[4]->Font().Color(), frmSelectDetector->pnN[4]->Color()),
        4.5);
}

} // namespace
