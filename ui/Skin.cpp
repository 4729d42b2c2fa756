// Skinned picture buttons.
#include "ui/Skin.h"

#include "framework/Dialogs.h"
#include "ui/Globals.h"

// Gives up to two pictures and a caption the behaviour of one button. Bind sends the mouse events
// of all three controls to the same SkinButton, and Show changes both pictures to the same state
// unless the guard forbids it. Enable and Disable load their pictures without asking the guard.
const SkinPictures kStandardPictures{"btActive.jpg", "btFocus.jpg", "btClicked.jpg", "btFocus.jpg"};

// A failed load is shown to the user and ends here, so the calling handler carries on; a null
// image gives false without a message.
bool LoadSkinPicture(TImage* image, const std::string& name) {
    if (!image) return false;
    try {
        image->LoadFromFile(imageDir + name);
        return true;
    } catch (...) {
        ShowCurrentException();
        return false;
    }
}

// The member pointer picks the same field from both picture sets; a null name leaves that picture
// as it is.
void SkinButton::Show(const char* SkinPictures::*state) {
    if (spec_.guard && !spec_.guard()) return;
    if (const char* name = spec_.firstPictures.*state) LoadSkinPicture(spec_.first, name);
    if (spec_.second)
        if (const char* name = spec_.secondPictures.*state) LoadSkinPicture(spec_.second, name);
}

void SkinButton::Bind(const std::function<void()>& click) {
    for (TControl* c : {static_cast<TControl*>(spec_.first), static_cast<TControl*>(spec_.second),
                        static_cast<TControl*>(spec_.caption)}) {
        if (!c) continue;
        // The handlers capture this, so the SkinButton must keep its address for as long as the
        // controls can fire.
        c->OnMouseEnter = [this] { MouseEnter(); };
        c->OnMouseLeave = [this] { MouseLeave(); };
        c->OnMouseDown = [this](TMouseButton, int, int) { MouseDown(); };
        c->OnMouseUp = [this](TMouseButton, int, int) { MouseUp(); };
        if (click) c->OnClick = click;
    }
}

void SkinButton::Enable() {
    if (spec_.firstPictures.normal) LoadSkinPicture(spec_.first, spec_.firstPictures.normal);
    if (spec_.second && spec_.secondPictures.normal)
        LoadSkinPicture(spec_.second, spec_.secondPictures.normal);
    if (spec_.caption) spec_.caption->Font().SetColor(kCaptionEnabled);
    if (spec_.first) spec_.first->SetEnabled(true);
    if (spec_.second) spec_.second->SetEnabled(true);
}

void SkinButton::Disable() {
    if (spec_.disabledFirst) LoadSkinPicture(spec_.first, spec_.disabledFirst);
    if (spec_.second && spec_.disabledSecond) LoadSkinPicture(spec_.second, spec_.disabledSecond);
    if (spec_.caption) spec_.caption->Font().SetColor(spec_.disabledCaptionColor);
    // The caption only changes colour and still receives clicks, so click handlers have to test
    // the picture's Enabled() themselves, as imSetupWizzardClick does.
    if (spec_.first) spec_.first->SetEnabled(false);
    if (spec_.second) spec_.second->SetEnabled(false);
}
