#pragma once
// A value made aside and swapped in whole, read by other threads: a reader
// copies the pointer under a lock held for that alone, so it never waits for
// the making of the next value, and an old value goes with its last reader.
// (The standard's atomic shared pointer would do as much, but the thread
// checker cannot see the lock its library hides in the pointer.)

#include <memory>
#include <mutex>

template <typename T> class Swapped {
public:
    Swapped() = default;
    explicit Swapped(std::shared_ptr<const T> first) : value(std::move(first)) {}

    std::shared_ptr<const T> load() const {
        std::lock_guard guard(lock);
        return value;
    }
    void store(std::shared_ptr<const T> next) {
        {
            std::lock_guard guard(lock);
            value.swap(next);
        }
        // The old value, if this was its last holder, goes here, unlocked.
    }

private:
    mutable std::mutex lock;
    std::shared_ptr<const T> value;
};
