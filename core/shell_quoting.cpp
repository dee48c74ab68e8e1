/*
 * Turns arbitrary bytes into text that is printable on a terminal, either as a shell word or as
 * plain message text. Both forms walk the input through one UTF-8 decoder: valid characters are
 * copied whole, while control characters and bytes that decode to nothing are written as backslash
 * escapes. Only the shell form adds quotes.
 */
#include "core/shell_quoting.h"

#include <cstdio>

namespace memokit {

namespace {

// Bytes that the shell reads as themselves anywhere in a word.
bool isPlainByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_./-+,:@%").find(static_cast<char>(c)) != std::string_view::npos;
}

// A code point the terminal takes for a control: C0, DEL and C1.
bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

void appendEscape(std::string& out, unsigned char byte) {
    switch (byte) {
        case '\a': out += "\\a"; return;
        case '\b': out += "\\b"; return;
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\v': out += "\\v"; return;
        case '\f': out += "\\f"; return;
        case '\r': out += "\\r"; return;
        default: break;
    }
    // Always three octal digits, so a digit that follows in the text cannot be read as part of the
    // escape: byte 1 before "7" gives \0017.
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", byte);
    out += octal;
}

// The quoted form: runs of ordinary text in '...', runs of escaped bytes in
// $'...', one after the other as the shell joins them.
std::string quoted(std::string_view word) {
    std::string out;
    bool inQuotes = false;   // an open '...'
    bool inEscapes = false;  // an open $'...'
    // The two helpers close the other kind of quote before opening their own, so at most one of
    // the flags is ever true.
    auto openQuotes = [&] {
        if (inEscapes) out += '\'', inEscapes = false;
        if (!inQuotes) out += '\'', inQuotes = true;
    };
    auto openEscapes = [&] {
        if (inQuotes) out += '\'', inQuotes = false;
        if (!inEscapes) out += "$'", inEscapes = true;
    };
    for (std::size_t at = 0; at < word.size();) {
        char32_t codePoint = 0;
        const std::size_t length = utf8SequenceAt(word, at, codePoint);
        if (length == 0 || isControl(codePoint)) {
            // The bytes one by one: a stray byte alone, a C1 control as
            // its two bytes.
            openEscapes();
            for (std::size_t i = 0; i < (length == 0 ? 1 : length); ++i)
                appendEscape(out, static_cast<unsigned char>(word[at + i]));
            at += length == 0 ? 1 : length;
            continue;
        }
        // A single quote cannot stand inside '...', so the open run ends first and the next
        // character starts a new one: it's becomes 'it'\''s'.
        if (codePoint == '\'') {
            // Outside both kinds of quotes, escaped for the shell.
            if (inQuotes) out += '\'', inQuotes = false;
            if (inEscapes) out += '\'', inEscapes = false;
            out += "\\'";
            at += 1;
            continue;
        }
        openQuotes();
        out.append(word.substr(at, length));
        at += length;
    }
    if (inQuotes || inEscapes) out += '\'';
    // An empty word must still reach the command as an argument, hence the bare pair of quotes.
    if (out.empty()) out = "''";
    return out;
}

}  // namespace

// Returns the length of the sequence starting at `at`, or 0 when it is malformed or cut short;
// codePoint is set only on success. `at` must lie inside the text, since the first byte is read
// unchecked.
std::size_t utf8SequenceAt(std::string_view text, std::size_t at, char32_t& codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char first = byte(0);
    if (first < 0x80) {
        codePoint = first;
        return 1;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if (first >= 0xc2 && first <= 0xdf) {
        length = 2, value = first & 0x1f, least = 0x80;
    } else if (first >= 0xe0 && first <= 0xef) {
        length = 3, value = first & 0x0f, least = 0x800;
    } else if (first >= 0xf0 && first <= 0xf4) {
        length = 4, value = first & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80) return 0;
        value = value << 6 | (byte(i) & 0x3f);
    }
    // `least` rejects overlong forms: e0 80 80 decodes to 0, below 0x800. Surrogates and values
    // beyond the Unicode range fail as well.
    if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return 0;
    codePoint = value;
    return length;
}

std::string shellEscaped(std::string_view word) {
    // An empty word counts as not plain, so it goes to the quoted form.
    bool plain = !word.empty();
    for (char c : word)
        plain = plain && isPlainByte(static_cast<unsigned char>(c));
    return plain ? std::string(word) : quoted(word);
}

std::string shellEscapedAlways(std::string_view word) { return quoted(word); }

std::string escapedText(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        char32_t codePoint = 0;
        const std::size_t length = utf8SequenceAt(text, at, codePoint);
        if (length == 0 || isControl(codePoint)) {
            for (std::size_t i = 0; i < (length == 0 ? 1 : length); ++i)
                appendEscape(out, static_cast<unsigned char>(text[at + i]));
            at += length == 0 ? 1 : length;
            continue;
        }
        // A backslash of the text is doubled, which keeps a typed \n apart from an escaped line
        // feed.
        if (codePoint == '\\') out += '\\';
        out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

}  // namespace memokit
