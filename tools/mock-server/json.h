#ifndef VDIMOCK_JSON_H
#define VDIMOCK_JSON_H

#include <string>
#include <utility>
#include <vector>

// A small JSON value for the mock server: enough to read request bodies and
// the data file, and to write replies. Objects keep their insertion order.
namespace vdimock::json {

class Value
{
public:
    enum class Type { Null, Bool, Number, String, Array, Object };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool value) : kind(Type::Bool), boolean(value) {}
    Value(int value) : kind(Type::Number), number(value) {}
    Value(double value) : kind(Type::Number), number(value) {}
    Value(const char *value) : kind(Type::String), text(value) {}
    Value(std::string value) : kind(Type::String), text(std::move(value)) {}

    static Value array();
    static Value object();

    Type type() const { return kind; }
    bool isNull() const { return kind == Type::Null; }
    bool isBool() const { return kind == Type::Bool; }
    bool isNumber() const { return kind == Type::Number; }
    bool isString() const { return kind == Type::String; }
    bool isArray() const { return kind == Type::Array; }
    bool isObject() const { return kind == Type::Object; }

    bool toBool(bool fallback = false) const { return isBool() ? boolean : fallback; }
    double toNumber(double fallback = 0) const { return isNumber() ? number : fallback; }
    // The string, or an empty one when the value is not a string.
    const std::string &toString() const;

    // Array items (empty for anything else) and appending to an array.
    const std::vector<Value> &items() const { return elements; }
    Value &push(Value value);

    // Object members: lookup (a null value when missing or not an object)
    // and setting (replaces an existing member).
    bool contains(const std::string &key) const;
    const Value &operator[](const std::string &key) const;
    Value &set(const std::string &key, Value value);

    // Compact serialisation.
    std::string dump() const;

private:
    void dumpTo(std::string &out) const;

    Type kind = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Value> elements;
    std::vector<std::pair<std::string, Value>> members;
};

// Strict parse of a whole document; false on any syntax error or trailing text.
bool parse(const std::string &text, Value &out);

} // namespace vdimock::json

#endif // VDIMOCK_JSON_H
