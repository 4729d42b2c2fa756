// The UI thread's side of a poll thread: its synchronised calls, the wait that keeps serving them,
// and the thread's name.
#pragma once

#include "monitor/PollThread.h"

namespace ui {

// Through framework/Thread: the calls run on Qt's main thread.
monitor::ThreadCalls UiPollCalls();

} // namespace ui
