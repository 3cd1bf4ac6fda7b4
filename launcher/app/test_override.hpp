// Process-wide values a test puts in place of the launcher's own, all set and read one way.
//
// Index:
//   testOverride        a process-wide slot: empty in the launcher, a test's value while one is set
//   scopedTestOverride  sets a slot for a scope and puts the previous value back when the scope ends
//
// The launcher never sets a slot, so the code that reads one keeps its production value. Tests set
// a slot only through scopedTestOverride, so a test that ends early (a failed check throws) cannot
// leave its value behind for the tests after it. Every read and write holds the slot's lock: a
// worker thread may read a slot while a test sets it. A read hands out a copy, so code called
// through an override runs outside that lock.
#pragma once

#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace quillmar {

template <class T>
class scopedTestOverride;

// One process-wide override. Define it at namespace scope with constinit: it is then ready before
// any static constructor could read it.
template <class T>
class testOverride {
public:
    constexpr testOverride() = default;
    testOverride(const testOverride&) = delete;
    testOverride& operator=(const testOverride&) = delete;

    // A copy of the test's value; nullopt: the reader uses its production value.
    std::optional<T> current() const {
        std::lock_guard lock(mu);
        return value;
    }

private:
    friend class scopedTestOverride<T>;

    // Stores `next` and returns what the slot held before.
    std::optional<T> exchange(std::optional<T> next) {
        std::lock_guard lock(mu);
        return std::exchange(value, std::move(next));
    }

    mutable std::mutex mu;   // guards value
    std::optional<T> value;  // empty: no test has set one
};

// Holds `replacement` in a slot for its lifetime, then restores what the slot held before it
// (nested scopes restore in turn). nullopt keeps the production value in force for the scope.
template <class T>
class scopedTestOverride {
public:
    scopedTestOverride(testOverride<T>& overridden, std::type_identity_t<std::optional<T>> replacement)
        : slot(overridden), previous(overridden.exchange(std::move(replacement))) {}
    ~scopedTestOverride() { slot.exchange(std::move(previous)); }
    scopedTestOverride(const scopedTestOverride&) = delete;
    scopedTestOverride& operator=(const scopedTestOverride&) = delete;

private:
    testOverride<T>& slot;      // the slot this scope set
    std::optional<T> previous;  // what it held before, put back at the end
};

}  // namespace quillmar
