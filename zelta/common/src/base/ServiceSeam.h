// A test seam for the subsystem entries that still answer "cannot be done here": a test may put
// another answer in place of one entry, so that the callers' handling of every answer can be
// shown. Nothing of it is exported; an entry without a replacement answers its own fallback.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

template <auto Entry>
struct ServiceSeam;

template <typename R, typename... A, R (*Entry)(A...)>
struct ServiceSeam<Entry> {
    static inline std::function<R(A...)> Answer;
};

// The entry's replacement answer when a test set one, else fallback (nothing for a void entry).
template <auto Entry, typename Fallback, typename... A>
auto ServiceAnswer(Fallback&& fallback, A&&... args)
{
    auto& answer = ServiceSeam<Entry>::Answer;
    using R = decltype(Entry(std::forward<A>(args)...));
    if (answer)
        return answer(std::forward<A>(args)...);
    if constexpr (!std::is_void_v<R>)
        return static_cast<R>(fallback);
}

// Sets a replacement for the lifetime of the object.
template <auto Entry>
class ScopedServiceAnswer {
public:
    template <typename F>
    explicit ScopedServiceAnswer(F&& answer) : saved_(std::move(ServiceSeam<Entry>::Answer))
    {
        ServiceSeam<Entry>::Answer = std::forward<F>(answer);
    }
    ~ScopedServiceAnswer() { ServiceSeam<Entry>::Answer = std::move(saved_); }
    ScopedServiceAnswer(const ScopedServiceAnswer&) = delete;
    ScopedServiceAnswer& operator=(const ScopedServiceAnswer&) = delete;

private:
    decltype(ServiceSeam<Entry>::Answer) saved_;
};
