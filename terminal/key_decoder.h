// Turns the bytes a terminal sends into keys. Every escape sequence is taken
// whole, so none of its bytes can reach an answer line as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "terminal/keys.h"

namespace memokit {

class KeyDecoder {
public:
    // The terminal's erase character also counts as Backspace (besides DEL and BS).
    explicit KeyDecoder(int eraseChar = -1) : eraseChar_(eraseChar) {}

    // Adds bytes and returns the keys completed by them.
    std::vector<Key> feed(const std::uint8_t* bytes, std::size_t count);
    std::vector<Key> feed(const std::string& bytes) {
        return feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    // True while a sequence has begun and not ended: the caller waits a short
    // time for the rest and then calls expire().
    bool pending() const { return !buffer_.empty(); }
    // The wait is over: a lone ESC is the Esc key, any other unfinished
    // sequence is dropped.
    std::vector<Key> expire();

private:
    enum class Parse { Incomplete, Done };
    Parse parseOne(Key& key, std::size_t& used) const;
    Parse parseEscape(std::size_t start, Key& key, std::size_t& used) const;
    Key singleByte(std::uint8_t b) const;

    std::vector<std::uint8_t> buffer_;
    int eraseChar_;
};

}  // namespace memokit
