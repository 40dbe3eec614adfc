#pragma once
// A small JSON reader for what ringtrak-sim status prints, so that tests can
// look at fields by name instead of matching text.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class SimJson {
public:
    enum class Type { Null, Bool, Number, String, Array, Object };

    // Nothing when the text is not one complete JSON value.
    static std::optional<SimJson> parse(std::string_view text);

    Type type() const { return kind; }
    bool isNull() const { return kind == Type::Null; }
    bool asBool() const { return boolean; }
    long asInt() const { return static_cast<long>(number); }
    const std::string& asString() const { return string; }

    // Missing members and indices give a null value, so chains never throw.
    const SimJson& operator[](std::string_view key) const;
    const SimJson& operator[](size_t index) const;
    bool has(std::string_view key) const;
    size_t size() const { return kind == Type::Array ? items.size() : members.size(); }

private:
    class Parser;

    Type kind = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<SimJson> items;
    std::vector<std::pair<std::string, SimJson>> members;
};
