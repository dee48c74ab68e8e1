// Keys as the answer line and the F1 trap see them.
#pragma once

namespace memokit {

enum class KeyKind { Character, Backspace, Left, Escape, Enter, F1, Other };

struct Key {
    KeyKind kind = KeyKind::Other;
    char ch = 0;  // for Character: a code 32 to 126
    bool operator==(const Key&) const = default;
};

// Where an answer line takes its keys from; blocks until a key arrives.
class KeySource {
public:
    virtual ~KeySource() = default;
    virtual Key readKey() = 0;
};

}  // namespace memokit
