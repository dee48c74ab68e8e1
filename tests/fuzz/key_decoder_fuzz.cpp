// The key decoder: the keys do not depend on how the terminal's bytes are
// cut into reads, and no byte of a sequence comes out as a typed character.
//
// The first input byte picks the form of the rest:
// - raw: the rest are terminal bytes, decoded at once, one by one and in
//   pieces of fuzzed sizes; all three must give the same keys.
// - tokens: the rest describe a stream of whole keys (printable characters,
//   control bytes, UTF-8 characters, CSI and SS3 sequences, Alt prefixes,
//   the known F1 and Left forms); each token must give exactly one key of
//   the kinds it can mean, and the characters must be the printable tokens.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "terminal/key_decoder.h"
#include "tests/support/f1_forms.h"

namespace {

using memokit::Key;
using memokit::KeyDecoder;
using memokit::KeyKind;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "key decoder property broken: %s\n", what);
    std::abort();
}

void append(std::vector<Key>& to, const std::vector<Key>& keys) { to.insert(to.end(), keys.begin(), keys.end()); }

// Feeds the bytes in pieces of 0 to 7 bytes drawn from the seed (0: one
// piece), then lets the wait for a sequence's rest expire.
std::vector<Key> decode(const std::vector<std::uint8_t>& bytes, int eraseChar, std::uint32_t seed, bool& pending) {
    KeyDecoder decoder(eraseChar);
    std::vector<Key> keys;
    if (seed == 0) {
        append(keys, decoder.feed(bytes.data(), bytes.size()));
    } else {
        std::minstd_rand random(seed);
        std::size_t at = 0;
        while (at < bytes.size()) {
            const std::size_t n = std::min<std::size_t>(random() % 8, bytes.size() - at);
            append(keys, decoder.feed(bytes.data() + at, n));
            at += n;
        }
    }
    pending = decoder.pending();
    append(keys, decoder.expire());
    if (decoder.pending()) fail("pending after expire");
    return keys;
}

void checkCharacters(const std::vector<Key>& keys) {
    for (const Key& key : keys) {
        if (key.kind == KeyKind::Character && (key.ch < 0x20 || key.ch > 0x7e)) fail("a character key outside 32-126");
        if (key.kind != KeyKind::Character && key.ch != 0) fail("a character on a key that is no character");
    }
}

void rawBytes(FuzzedDataProvider& in, int eraseChar) {
    const std::uint32_t seed = in.ConsumeIntegral<std::uint32_t>() | 1;
    const std::vector<std::uint8_t> bytes = in.ConsumeRemainingBytes<std::uint8_t>();
    bool pendingWhole = false;
    bool pendingBytewise = false;
    bool pendingPieces = false;
    const std::vector<Key> whole = decode(bytes, eraseChar, 0, pendingWhole);
    checkCharacters(whole);
    if (whole.size() > bytes.size()) fail("more keys than bytes");
    // Every character is one of the bytes, in their order.
    std::size_t at = 0;
    for (const Key& key : whole) {
        if (key.kind != KeyKind::Character) continue;
        while (at < bytes.size() && bytes[at] != static_cast<std::uint8_t>(key.ch))
            ++at;
        if (at++ == bytes.size()) fail("a character that is not among the bytes");
    }

    KeyDecoder bytewise(eraseChar);
    std::vector<Key> oneByOne;
    for (std::uint8_t b : bytes)
        append(oneByOne, bytewise.feed(&b, 1));
    pendingBytewise = bytewise.pending();
    append(oneByOne, bytewise.expire());
    if (oneByOne != whole || pendingBytewise != pendingWhole) fail("byte by byte differs from all at once");
    if (decode(bytes, eraseChar, seed, pendingPieces) != whole || pendingPieces != pendingWhole) {
        fail("pieces differ from all at once");
    }
}

// What one token may decode to.
struct Token {
    std::string bytes;
    std::vector<KeyKind> kinds;
    char ch = 0;
};

struct KnownForm {
    const char* bytes;
    KeyKind kind;
};
// The forms the README and the terminals' documentation name besides F1's.
constexpr KnownForm OTHER_KNOWN_FORMS[] = {
    {"\x1b[D", KeyKind::Left},      {"\x1bOD", KeyKind::Left},     {"\x1b[1;5D", KeyKind::Left},
    {"\x1b[d", KeyKind::Left},      {"\x1bOd", KeyKind::Left},     {"\x1bOM", KeyKind::Enter},
    {"\x1b[[B", KeyKind::Other},    {"\x1b[23$", KeyKind::Other},  {"\x1b[A", KeyKind::Other},
    {"\x1b[3~", KeyKind::Other},    {"\x1b[200~", KeyKind::Other}, {"\x1b[2D", KeyKind::Other},
    {"\x1b\x1b[D", KeyKind::Other},
};
constexpr std::size_t KNOWN_FORM_COUNT = std::size(memokit::test::F1_FORMS) + std::size(OTHER_KNOWN_FORMS);

// Known form number i: F1's, then the others.
KnownForm knownForm(std::size_t i) {
    if (i < std::size(memokit::test::F1_FORMS)) return {memokit::test::F1_FORMS[i].bytes, KeyKind::F1};
    return OTHER_KNOWN_FORMS[i - std::size(memokit::test::F1_FORMS)];
}

std::string utf8(char32_t cp) {
    std::string s;
    if (cp < 0x800) {
        s += static_cast<char>(0xc0 | (cp >> 6));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xe0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    } else {
        s += static_cast<char>(0xf0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    }
    s += static_cast<char>(0x80 | (cp & 0x3f));
    return s;
}

std::string randomCsi(FuzzedDataProvider& in) {
    std::string s = "\x1b[";
    std::string params;
    for (int n = in.ConsumeIntegralInRange(0, 4); n > 0; --n)
        params += static_cast<char>(in.ConsumeIntegralInRange(0x30, 0x3f));
    std::string intermediates;
    for (int n = in.ConsumeIntegralInRange(0, 2); n > 0; --n)
        intermediates += static_cast<char>(in.ConsumeIntegralInRange(0x20, 0x2f));
    char final = static_cast<char>(in.ConsumeIntegralInRange(0x40, 0x7e));
    // Three forms that take more than a CSI: "CSI [" (the Linux console's
    // function keys take one byte more), "CSI M" (a mouse report, three
    // bytes more), and rxvt's shifted keys, which end in '$' after digits.
    if (final == '[') final = 'Z';
    if (final == 'M' && params.empty() && intermediates.empty()) final = 'N';
    if (!params.empty() && params[0] >= '0' && params[0] <= '9' && !intermediates.empty() && intermediates[0] == '$') {
        intermediates[0] = '#';
    }
    return s + params + intermediates + final;
}

std::string randomSs3(FuzzedDataProvider& in) {
    std::string s = "\x1bO";
    for (int n = in.ConsumeIntegralInRange(0, 3); n > 0; --n)
        s += "0123456789;"[in.ConsumeIntegralInRange(0, 10)];
    return s + static_cast<char>(in.ConsumeIntegralInRange(0x40, 0x7e));
}

Token nextToken(FuzzedDataProvider& in, int eraseChar) {
    Token t;
    switch (in.ConsumeIntegralInRange(0, 9)) {
        case 0:
        case 1: {
            t.ch = static_cast<char>(in.ConsumeIntegralInRange(0x20, 0x7e));
            t.bytes = std::string(1, t.ch);
            t.kinds = {KeyKind::Character};
            break;
        }
        case 2: {  // a control byte: Backspace, Enter or ignored
            std::uint8_t b = in.ConsumeIntegralInRange<std::uint8_t>(0, 0x20);
            if (b == 0x1b) b = 0x1c;
            if (b == 0x20) b = 0x7f;
            t.bytes = std::string(1, static_cast<char>(b));
            if (b == 0x7f || b == 0x08 || b == eraseChar) {
                t.kinds = {KeyKind::Backspace};
            } else if (b == '\r') {  // only CR: Ctrl-J (LF) is one of the ignored codes
                t.kinds = {KeyKind::Enter};
            } else {
                t.kinds = {KeyKind::Other};
            }
            break;
        }
        case 3:
            t.bytes = randomCsi(in);
            t.kinds = {KeyKind::F1, KeyKind::Left, KeyKind::Other};
            break;
        case 4:
            t.bytes = randomSs3(in);
            t.kinds = {KeyKind::F1, KeyKind::Left, KeyKind::Enter, KeyKind::Other};
            break;
        case 5: {  // Alt with a key: ESC and one byte
            std::uint8_t b = in.ConsumeIntegral<std::uint8_t>();
            if (b == '[' || b == 'O' || b == 0x1b) b = 'a';
            t.bytes = std::string("\x1b") + static_cast<char>(b);
            t.kinds = {KeyKind::Other};
            break;
        }
        case 6:  // Alt with a sequence: F1 stays F1, all else is ignored
            t.bytes = "\x1b" + (in.ConsumeBool() ? randomCsi(in) : randomSs3(in));
            t.kinds = {KeyKind::F1, KeyKind::Other};
            break;
        case 7: {  // a typed UTF-8 character, or a byte that cannot start one
            if (in.ConsumeBool()) {
                t.bytes = utf8(in.ConsumeIntegralInRange<char32_t>(0x80, 0x10ffff));
            } else {
                std::uint8_t b = in.ConsumeIntegralInRange<std::uint8_t>(0x80, 0xcc);
                if (b >= 0xc2) b = static_cast<std::uint8_t>(b - 0xc2 + 0xf5);
                t.bytes = std::string(1, static_cast<char>(b));
            }
            t.kinds = {KeyKind::Other};
            break;
        }
        case 8: {  // a mouse report with its three bytes
            t.bytes = "\x1b[M";
            for (int i = 0; i < 3; ++i)
                t.bytes += static_cast<char>(in.ConsumeIntegral<std::uint8_t>());
            t.kinds = {KeyKind::Other};
            break;
        }
        default: {
            const KnownForm form = knownForm(in.ConsumeIntegralInRange<std::size_t>(0, KNOWN_FORM_COUNT - 1));
            t.bytes = form.bytes;
            t.kinds = {form.kind};
            break;
        }
    }
    return t;
}

void tokenStream(FuzzedDataProvider& in, int eraseChar) {
    const std::uint32_t seed = in.ConsumeIntegral<std::uint32_t>();
    const bool lastIsEscape = in.ConsumeBool();
    std::vector<Token> tokens;
    std::vector<std::uint8_t> bytes;
    while (in.remaining_bytes() > 0 && tokens.size() < 400) {
        tokens.push_back(nextToken(in, eraseChar));
        bytes.insert(bytes.end(), tokens.back().bytes.begin(), tokens.back().bytes.end());
    }
    // A lone Esc is only known as the Esc key when the wait for more expires.
    if (lastIsEscape) {
        tokens.push_back(Token{"\x1b", {KeyKind::Escape}});
        bytes.push_back(0x1b);
    }

    bool pending = false;
    const std::vector<Key> keys = decode(bytes, eraseChar, seed, pending);
    if (pending != lastIsEscape) fail("a whole key left pending");
    if (keys.size() != tokens.size()) fail("not one key per token");
    checkCharacters(keys);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Token& t = tokens[i];
        bool allowed = false;
        for (KeyKind kind : t.kinds)
            allowed = allowed || keys[i].kind == kind;
        if (!allowed) {
            for (std::size_t j = 0; j < keys.size(); ++j) {
                std::fprintf(stderr, "%zu:", j);
                for (unsigned char b : tokens[j].bytes)
                    std::fprintf(stderr, " %02x", b);
                std::fprintf(stderr, " -> %d\n", static_cast<int>(keys[j].kind));
            }
            std::fprintf(stderr, "token");
            for (unsigned char b : t.bytes)
                std::fprintf(stderr, " %02x", b);
            std::fprintf(stderr, " became key kind %d (erase character %d)\n", static_cast<int>(keys[i].kind), eraseChar);
            fail("a token decoded to a kind it cannot mean");
        }
        if (keys[i].kind == KeyKind::Character && keys[i].ch != t.ch) fail("another character than typed");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const bool tokens = in.ConsumeBool();
    // The terminal's erase character: none, or one of the control bytes.
    int eraseChar = in.ConsumeIntegralInRange(-1, 0x20);
    if (eraseChar == 0x20) eraseChar = 0x7f;
    if (eraseChar == 0x1b) eraseChar = -1;
    if (tokens) {
        tokenStream(in, eraseChar);
    } else {
        rawBytes(in, eraseChar);
    }
    return 0;
}
