// A test seam: a handler put in place of a real effect (a box, a sound, the desktop, a report).
#pragma once

#include <mutex>
#include <utility>

namespace framework {

// Set and taken from any thread. Get returns a copy, so the handler runs outside the lock and may
// itself install another handler or show a second box.
template <class Handler> class Seam {
public:
    void Set(Handler handler) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }
    Handler Get() const {
        std::lock_guard lock(mutex_);
        return handler_;
    }

private:
    mutable std::mutex mutex_;
    Handler handler_;
};

} // namespace framework
