#pragma once
// What a part of the program said (its messages for the status line and
// the log), kept for a test to read from any thread.

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class SaidLines {
public:
    std::function<void(const std::string&)> sink() {
        return [this](const std::string& text) {
            std::lock_guard guard(lock);
            lines.push_back(text);
        };
    }
    std::vector<std::string> all() {
        std::lock_guard guard(lock);
        return lines;
    }
    void clear() {
        std::lock_guard guard(lock);
        lines.clear();
    }
    std::size_t containing(const std::string& part) {
        std::size_t n = 0;
        for (const std::string& line : all()) {
            n += line.find(part) != std::string::npos;
        }
        return n;
    }
    bool has(const std::string& part) { return containing(part) > 0; }
    std::string text() {
        std::string joined;
        for (const std::string& line : all()) {
            joined += line + "\n";
        }
        return joined;
    }

private:
    std::mutex lock;
    std::vector<std::string> lines;
};
