// A scope's last step, run on every way out of it.
#pragma once

#include <utility>

// Runs its routine when the scope ends, by an exception too: what a request built is given back
// though a handler fails on the way (the provider's boundary catches what it throws).
template <class F>
class TSLY_OnExit {
public:
    explicit TSLY_OnExit(F f) : f_(std::move(f)) {}
    ~TSLY_OnExit() { f_(); }
    TSLY_OnExit(const TSLY_OnExit&) = delete;
    TSLY_OnExit& operator=(const TSLY_OnExit&) = delete;

private:
    F f_;
};
