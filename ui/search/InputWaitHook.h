// The wait of a search's exchange on the UI thread, with the window kept alive.
#pragma once

#include "framework/Application.h"
#include "link/Dev.h"

#include <functional>
#include <utility>

namespace ui {

// Keeps the window alive while an exchange of a search waits (for a network port's server or for
// the reply): pending input is processed between the waits, so the window repaints and Stop, Back
// or a closed window is seen at once; when givenUp says so the wait is given up. An exchange that
// the input processed here starts waits as usual.
class InputWaitHook : public buslink::PortWaitHook {
public:
    explicit InputWaitHook(std::function<bool()> givenUp) : givenUp_(std::move(givenUp)) {}

    bool WhileWaiting() override {
        if (processing_) return false;
        processing_ = true;
        framework::Application::ProcessMessages();
        processing_ = false;
        return givenUp_();
    }

private:
    std::function<bool()> givenUp_;
    bool processing_ = false;
};

} // namespace ui
