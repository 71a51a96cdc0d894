/*
 * Reads JSON text into a tree of Value objects and writes such a tree back as text. parse() runs a
 * recursive-descent Parser that moves one cursor over the input: value() picks the rule from the
 * next character and calls itself for nested arrays and objects. dump() walks the tree the other
 * way, with dumpTo() appending to a single string. Object members keep the order they were first
 * set in and are searched one by one. Reading a missing member or a non-string as text yields a
 * shared empty constant instead of an error.
 */
#include "json.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace vdimock::json {

namespace {

// Returned by reference from the lookups below, so these must outlive the calls; locals would
// leave the caller with a dangling reference.
const Value nullValue;
const std::string emptyString;

// Writes one code point in one to four bytes. For 0x20AC the third branch gives 0xE0 | 2, 0x80 | 2
// and 0x80 | 0x2C, that is E2 82 AC. The parser passes no surrogates and nothing above 0x10FFFF.
void appendUtf8(std::string &out, std::uint32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

void quoteTo(std::string &out, const std::string &text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        // Plain char may be signed, and then the bytes of a UTF-8 sequence would be negative, pass
        // the test for < 0x20 and be escaped one by one. As unsigned they are copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// Holds pointers into the caller's string, which must outlive the parser and stay unchanged. A
// rule that fails returns false with the cursor wherever it stopped; nothing backtracks, so one
// failure ends the whole parse.
class Parser
{
public:
    explicit Parser(const std::string &text) : p(text.data()), end(text.data() + text.size()) {}

    bool document(Value &out)
    {
        skipSpace();
        if (!value(out, 0))
            return false;
        skipSpace();
        // Anything but blanks after the first value is an error, so "1 2" is refused.
        return p == end;
    }

private:
    // Bounds the recursion, and with it the stack that nested input can use. The outermost value
    // has depth 0, so 65 arrays inside one another are accepted and a value within the innermost
    // is not.
    static constexpr int maxDepth = 64;

    void skipSpace()
    {
        while (p != end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

    // Moves the cursor only on a full match. What follows the word is left to the caller: "nullx"
    // matches here and then fails on the "x".
    bool literal(const char *word)
    {
        const char *q = p;
        for (; *word; ++word, ++q) {
            if (q == end || *q != *word)
                return false;
        }
        p = q;
        return true;
    }

    bool hex4(std::uint32_t &code)
    {
        if (end - p < 4)
            return false;
        code = 0;
        for (int i = 0; i < 4; ++i, ++p) {
            const char c = *p;
            // Each digit pushes the earlier ones up four bits: "00e9" ends as 0xE9.
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= std::uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= std::uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= std::uint32_t(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    bool string(std::string &out)
    {
        if (p == end || *p != '"')
            return false;
        ++p;
        while (p != end) {
            const char c = *p++;
            if (c == '"')
                return true;
            // JSON requires control characters to be escaped. The cast matters as in quoteTo():
            // with a signed char, UTF-8 bytes would be refused here.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (p == end)
                return false;
            const char e = *p++;
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                std::uint32_t code = 0;
                if (!hex4(code))
                    return false;
                // Characters above 0xFFFF come as two escapes, which must follow each other
                // directly. For D83D and DE00 the sum is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                if (code >= 0xD800 && code < 0xDC00) {
                    std::uint32_t low = 0;
                    if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low >= 0xE000)
                        return false;
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code < 0xE000) {
                    // A low surrogate without a high one before it stands for no character.
                    return false;
                }
                appendUtf8(out, code);
                break;
            }
            default:
                return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }

    // Scans the JSON grammar by hand first, because std::from_chars() alone would also take forms
    // such as "01", "1." or "inf". The conversion then covers exactly the scanned characters.
    bool numberValue(Value &out)
    {
        const char *start = p;
        if (p != end && *p == '-')
            ++p;
        if (p == end)
            return false;
        // A leading zero stands alone: for "01" the scan stops after the 0, and the caller refuses
        // the "1" left over.
        if (*p == '0') {
            ++p;
        } else if (*p >= '1' && *p <= '9') {
            while (p != end && *p >= '0' && *p <= '9')
                ++p;
        } else {
            return false;
        }
        if (p != end && *p == '.') {
            ++p;
            if (p == end || *p < '0' || *p > '9')
                return false;
            while (p != end && *p >= '0' && *p <= '9')
                ++p;
        }
        if (p != end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p != end && (*p == '+' || *p == '-'))
                ++p;
            if (p == end || *p < '0' || *p > '9')
                return false;
            while (p != end && *p >= '0' && *p <= '9')
                ++p;
        }
        double number = 0;
        const auto result = std::from_chars(start, p, number);
        // A number outside the range of double, such as 1e999, sets an error code and fails the
        // parse.
        if (result.ec != std::errc() || result.ptr != p)
            return false;
        out = Value(number);
        return true;
    }

    // Expects the cursor on the value itself, so callers skip blanks first. It may change out
    // before failing, which is why parse() works on a Value of its own.
    bool value(Value &out, int depth)
    {
        if (p == end || depth > maxDepth)
            return false;
        switch (*p) {
        case 'n':
            out = Value();
            return literal("null");
        case 't':
            out = Value(true);
            return literal("true");
        case 'f':
            out = Value(false);
            return literal("false");
        case '"': {
            std::string text;
            if (!string(text))
                return false;
            out = Value(std::move(text));
            return true;
        }
        case '[': {
            ++p;
            out = Value::array();
            skipSpace();
            if (p != end && *p == ']') {
                ++p;
                return true;
            }
            for (;;) {
                Value item;
                skipSpace();
                // After a comma another item is required: in "[1,]" this call meets the bracket,
                // falls through to numberValue() and fails.
                if (!value(item, depth + 1))
                    return false;
                out.push(std::move(item));
                skipSpace();
                if (p == end)
                    return false;
                if (*p == ',') {
                    ++p;
                    continue;
                }
                if (*p != ']')
                    return false;
                ++p;
                return true;
            }
        }
        case '{': {
            ++p;
            out = Value::object();
            skipSpace();
            if (p != end && *p == '}') {
                ++p;
                return true;
            }
            for (;;) {
                std::string key;
                Value member;
                skipSpace();
                if (!string(key))
                    return false;
                skipSpace();
                if (p == end || *p != ':')
                    return false;
                ++p;
                skipSpace();
                if (!value(member, depth + 1))
                    return false;
                // With a repeated key the last value wins but keeps the first one's place, because
                // set() replaces in situ.
                out.set(key, std::move(member));
                skipSpace();
                if (p == end)
                    return false;
                if (*p == ',') {
                    ++p;
                    continue;
                }
                if (*p != '}')
                    return false;
                ++p;
                return true;
            }
        }
        default:
            return numberValue(out);
        }
    }

    const char *p;
    const char *end;
};

} // namespace

Value Value::array()
{
    Value value;
    value.kind = Type::Array;
    return value;
}

Value Value::object()
{
    Value value;
    value.kind = Type::Object;
    return value;
}

// Does not convert: a number or null gives the empty string, not its text.
const std::string &Value::toString() const
{
    return isString() ? text : emptyString;
}

// Leaves the kind as it is, so start from array(): on another kind, dump() would not write the
// element. Returns the object itself so that calls can be chained.
Value &Value::push(Value value)
{
    elements.push_back(std::move(value));
    return *this;
}

// Tells a member that is present with the value null from one that is absent; operator[] gives
// null for both.
bool Value::contains(const std::string &key) const
{
    for (const auto &member : members) {
        if (member.first == key)
            return true;
    }
    return false;
}

const Value &Value::operator[](const std::string &key) const
{
    for (const auto &member : members) {
        if (member.first == key)
            return member.second;
    }
    // The null value has no members itself, so a chained lookup such as v["a"]["b"] still gives
    // null when "a" is missing.
    return nullValue;
}

// As with push(), the kind is not changed, so start from object().
Value &Value::set(const std::string &key, Value value)
{
    for (auto &member : members) {
        if (member.first == key) {
            member.second = std::move(value);
            return *this;
        }
    }
    members.emplace_back(key, std::move(value));
    return *this;
}

std::string Value::dump() const
{
    std::string out;
    dumpTo(out);
    return out;
}

void Value::dumpTo(std::string &out) const
{
    switch (kind) {
    case Type::Null:
        out += "null";
        break;
    case Type::Bool:
        out += boolean ? "true" : "false";
        break;
    case Type::Number: {
        // JSON has no notation for infinity or NaN.
        if (!std::isfinite(number)) {
            out += "null";
            break;
        }
        char buffer[64];
        std::to_chars_result result{};
        // Whole numbers are written as integers, so 3.0 becomes "3" and large ones get no
        // exponent. The limit lies just under 2^53 (about 9.007e15), where every whole number is
        // still exact in a double. Others get the shortest text that reads back as the same
        // double.
        if (number == std::floor(number) && std::fabs(number) < 9e15)
            result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(number));
        else
            result = std::to_chars(buffer, buffer + sizeof buffer, number);
        // std::to_chars() writes no closing NUL, so the end comes from the returned pointer.
        out.append(buffer, result.ptr);
        break;
    }
    case Type::String:
        quoteTo(out, text);
        break;
    case Type::Array: {
        out += '[';
        bool first = true;
        for (const auto &item : elements) {
            if (!first)
                out += ',';
            first = false;
            item.dumpTo(out);
        }
        out += ']';
        break;
    }
    case Type::Object: {
        out += '{';
        bool first = true;
        for (const auto &member : members) {
            if (!first)
                out += ',';
            first = false;
            quoteTo(out, member.first);
            out += ':';
            member.second.dumpTo(out);
        }
        out += '}';
        break;
    }
    }
}

bool parse(const std::string &text, Value &out)
{
    // Parsing into a local leaves the caller's out untouched when the text is refused.
    Value result;
    Parser parser(text);
    if (!parser.document(result))
        return false;
    out = std::move(result);
    return true;
}

} // namespace vdimock::json
