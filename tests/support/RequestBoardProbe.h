// Raw access to a session's request board for tests of the poll pass's service order.
#pragma once

#include "core/RequestBoard.h"

namespace core {

struct RequestBoardProbe {
    // Sets a mode request with its value and leaves every other request as it is, unlike Post,
    // which clears the other direction: a pass then meets enter and leave requests together.
    static void Raise(RequestBoard& board, ModeRequest request, int value) {
        board.ModeValueOf(request).store(value);
        board.ModeFlag(request).store(true, std::memory_order_release);
    }
};

} // namespace core
