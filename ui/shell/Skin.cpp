// Skinned picture buttons.
#include "ui/shell/Skin.h"

#include "core/Locations.h"
#include "framework/Dialogs.h"
#include "ui/shell/Palette.h"

#include <utility>

using core::RuntimePath;

namespace ui {

// Swaps a button's pictures as the mouse, the keyboard and the focus act on it. Bind routes
// control events to the handlers, which record pointer and key state and pass a picture state to
// Show; Enable and Disable load their pictures directly, past the guard.
const SkinPictures kStandardPictures{"btActive.jpg", "btFocus.jpg", "btClicked.jpg", "btFocus.jpg"};

SkinButton CloseButtonSkin(TImage* image) {
    SkinButtonRow row;
    row.family = "imClose";
    row.first = image;
    row.firstPictures = {"btClose2.jpg", "btClose1.jpg", "btClose2.jpg", "btClose2.jpg"};
    return SkinButton(std::move(row));
}

bool LoadSkinPicture(TImage* image, const std::string& name) {
    // A null image counts as a failed load, without an error display.
    if (!image) return false;
    return RunGuarded([&] { image->LoadFromFile(RuntimePath("image/" + name)); });
}

// The member pointer picks the same state from both picture sets, so the two controls change
// together.
void SkinButton::Show(const char* SkinPictures::*state) {
    // Key and focus changes come through here too, so a false guard freezes their pictures as
    // well.
    if (row_.guard && !row_.guard()) return;
    if (const char* name = row_.firstPictures.*state) LoadSkinPicture(row_.first, name);
    if (row_.second)
        if (const char* name = row_.secondPictures.*state) LoadSkinPicture(row_.second, name);
}

void SkinButton::MouseEnter() {
    // Recorded even when the guard stops the picture, so a later ShowResting still knows where the
    // pointer is.
    pointerOver_ = true;
    Show(&SkinPictures::hover);
}

void SkinButton::MouseLeave() {
    pointerOver_ = false;
    ShowResting();
}

void SkinButton::ShowResting() {
    const bool focusShows = row_.first && row_.first->FocusCueShown();
    Show(pointerOver_ || focusShows ? &SkinPictures::hover : &SkinPictures::normal);
}

void SkinButton::KeyDown(TKey key) {
    // A held key repeats its key-down; keyPressed_ lets only the first one load the pressed
    // picture.
    if ((key != VK_RETURN && key != VK_SPACE) || keyPressed_) return;
    keyPressed_ = true;
    Show(&SkinPictures::pressed);
}

// A release without a press recorded here is ignored. With the close button's skin and the focus
// showing, Enter gives btClose2.jpg on press and again on release, then btClose1.jpg as the hover
// picture.
void SkinButton::KeyUp(TKey key) {
    if ((key != VK_RETURN && key != VK_SPACE) || !keyPressed_) return;
    keyPressed_ = false;
    Show(&SkinPictures::released);
    // A released picture that is the normal one would hide where the focus is.
    if (row_.first->FocusCueShown()) Show(&SkinPictures::hover);
}

// The handlers capture this, so the button must stay at the same address, neither moved nor
// destroyed, while its controls can still raise events.
void SkinButton::Bind(const std::function<void()>& click) {
    if (TImage* first = row_.first) {
        first->SetTabStop(true);
        first->SetFocusRect(false); // the hover picture shows the focus
        first->Accessibility().role = arPushButton;
        if (row_.caption) row_.caption->SetFocusControl(first);
        first->OnKeyDown = [this](TKey& key, TShiftState) { KeyDown(key); };
        first->OnKeyUp = [this](TKey& key, TShiftState) { KeyUp(key); };
        first->OnFocusCueChange = [this] {
            // Losing the focus drops a held key, since its release may go to another control;
            // while the focus stays, the pressed picture is kept.
            keyPressed_ = keyPressed_ && row_.first->Focused();
            if (!keyPressed_) ShowResting();
        };
    }
    for (TControl* c : {static_cast<TControl*>(row_.first), static_cast<TControl*>(row_.second),
                        static_cast<TControl*>(row_.caption)}) {
        if (!c) continue;
        c->OnMouseEnter = [this] { MouseEnter(); };
        c->OnMouseLeave = [this] { MouseLeave(); };
        c->OnMouseDown = [this](TMouseButton, int, int) { MouseDown(); };
        c->OnMouseUp = [this](TMouseButton, int, int) { MouseUp(); };
        // An empty click leaves the controls' existing OnClick in place.
        if (click) c->OnClick = click;
    }
}

void SkinButton::Enable() {
    pointerOver_ = false; // a disabled button saw no pointer leave
    if (row_.firstPictures.normal) LoadSkinPicture(row_.first, row_.firstPictures.normal);
    if (row_.second && row_.secondPictures.normal)
        LoadSkinPicture(row_.second, row_.secondPictures.normal);
    if (row_.caption) row_.caption->Font().SetColor(kText);
    if (row_.first) row_.first->SetEnabled(true);
    if (row_.second) row_.second->SetEnabled(true);
}

void SkinButton::Disable() {
    pointerOver_ = false;
    // Without a disabled picture the control keeps the one it shows, possibly hover or pressed.
    if (row_.disabledFirst) LoadSkinPicture(row_.first, row_.disabledFirst);
    if (row_.second && row_.disabledSecond) LoadSkinPicture(row_.second, row_.disabledSecond);
    if (row_.caption) row_.caption->Font().SetColor(row_.disabledCaptionColor);
    if (row_.first) row_.first->SetEnabled(false);
    if (row_.second) row_.second->SetEnabled(false);
}

} // namespace ui
