/*
 * Feeds byte strings to a KeyDecoder and compares the keys that come back. Feeding returns the
 * finished keys and holds an incomplete sequence, which pending() reports; later bytes complete
 * it, or expire() ends it. Because that state lives in the decoder, the table loops build a new
 * one for each form.
 */
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/f1_forms.h"

namespace memokit {
namespace {

// Drops the character values, so checks made through this compare kinds and order only.
std::vector<KeyKind> kinds(const std::vector<Key>& keys) {
    std::vector<KeyKind> out;
    for (const Key& k : keys)
        out.push_back(k.kind);
    return out;
}

TEST(KeyDecoderTest, F1InEveryFormTerminalsSend) {
    for (const test::F1Form& form : test::F1_FORMS) {
        KeyDecoder decoder;
        EXPECT_EQ(kinds(decoder.feed(form.bytes)), std::vector<KeyKind>{KeyKind::F1}) << form.sentBy;
        EXPECT_FALSE(decoder.pending()) << form.sentBy;
    }
}

// One Other key per form: a tail read as typed text, such as the three bytes after ESC [ M, would
// add Character keys.
TEST(KeyDecoderTest, OtherSequencesAreSwallowedWhole) {
    const char* forms[] = {
        "\x1b[23~", "\x1b[25~", "\x1b[1;5C", "\x1b[15;2~", "\x1b[A",    "\x1bOA",
        "\x1b[3~",  "\x1b[23$", "\x1b[1;2R", "\x1b[[B",    "\x1b[M a!", "\x1bx",
        "\x1b\x7f", "\x1b[2D",  "\x1b[200~", "\x1b[c",     "\xc3\xa9",  "\xe2\x82\xac",
    };
    for (const char* form : forms) {
        KeyDecoder decoder;
        // form + 1 leaves the first byte, mostly ESC, out of the failure message.
        EXPECT_EQ(kinds(decoder.feed(form)), std::vector<KeyKind>{KeyKind::Other}) << form + 1;
        EXPECT_FALSE(decoder.pending()) << form + 1;
    }
}

TEST(KeyDecoderTest, AnswerLineKeys) {
    KeyDecoder decoder(0x15);  // a terminal whose erase character is Ctrl-U
    // 0x15 erases here only because the constructor was given it; 0x7f and 0x08 erase as well. CR
    // and ESC O M are Enter, a bare LF is not.
    const auto keys = decoder.feed(std::string("a~ \x7f\x08\x15\x1b[D\x1bOD\r\n\x1bOM\x03\x01"));
    const std::vector<Key> expected = {
        {KeyKind::Character, 'a'}, {KeyKind::Character, '~'}, {KeyKind::Character, ' '}, {KeyKind::Backspace},
        {KeyKind::Backspace},      {KeyKind::Backspace},      {KeyKind::Left},           {KeyKind::Left},
        {KeyKind::Enter},          {KeyKind::Other},          {KeyKind::Enter},          {KeyKind::Other},
        {KeyKind::Other},
    };
    EXPECT_EQ(keys, expected);
}

TEST(KeyDecoderTest, LeftArrowWithOrWithoutModifiers) {
    for (const char* form :
         {"\x1b[D", "\x1bOD", "\x1b[1;2D", "\x1b[1;5D", "\x1b[1;3D", "\x1bO5D", "\x1b[d", "\x1bOd"}) {
        KeyDecoder decoder;
        EXPECT_EQ(kinds(decoder.feed(form)), std::vector<KeyKind>{KeyKind::Left}) << form + 1;
    }
}

TEST(KeyDecoderTest, SequencesSplitAcrossReads) {
    KeyDecoder decoder;
    EXPECT_TRUE(decoder.feed("\x1b").empty());
    EXPECT_TRUE(decoder.pending());
    EXPECT_TRUE(decoder.feed("[1;").empty());
    // The held ESC [ 1 ; and this 2P make one F1; the x behind it must survive as its own key.
    EXPECT_EQ(kinds(decoder.feed("2Px")), (std::vector<KeyKind>{KeyKind::F1, KeyKind::Character}));
    EXPECT_FALSE(decoder.pending());
}

TEST(KeyDecoderTest, TimeoutMakesALoneEscAndDropsUnfinishedSequences) {
    KeyDecoder decoder;
    decoder.feed("\x1b");
    EXPECT_EQ(kinds(decoder.expire()), std::vector<KeyKind>{KeyKind::Escape});
    decoder.feed("\x1b[1;");
    EXPECT_TRUE(decoder.expire().empty());
    // Had expire() kept ESC [ 1 ; this 5 would be swallowed as a parameter.
    EXPECT_EQ(kinds(decoder.feed("5")), std::vector<KeyKind>{KeyKind::Character});
}

// In UTF-8, 0xe9 opens a three-byte character, but a and b are no continuation bytes and must come
// back as keys.
TEST(KeyDecoderTest, LatinOneByteDoesNotEatTheNextLetters) {
    KeyDecoder decoder;
    // The literal is split because a and b are hex digits and would extend the \xe9 escape.
    const auto keys =
        decoder.feed(std::string("\xe9"
                                 "ab"));
    EXPECT_EQ(kinds(keys), (std::vector<KeyKind>{KeyKind::Other, KeyKind::Character, KeyKind::Character}));
}

}  // namespace
}  // namespace memokit
