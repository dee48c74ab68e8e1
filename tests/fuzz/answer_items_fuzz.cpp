// The answer items: parseNumberItem reads no byte past the line (the line
// sits in a buffer of exactly its size, so AddressSanitizer sees a byte
// more) and its value depends only on the line; storeSingle and
// roundToInteger either give the nearest value in range or stop with
// FAIL_OVERFLOW, and only when no value in range is the nearest.
//
// The first input byte picks where the value comes from: a typed line, the
// 80-bit pattern of a long double, or a 64-bit integer times a power of two
// (which reaches the edges of both ranges).
#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/answer_items.h"
#include "core/failure.h"

namespace {

using memokit::FailureStop;

[[noreturn]] void fail(const char* what, long double value) {
    std::fprintf(stderr, "answer item property broken: %s (value %La)\n", what, value);
    std::abort();
}

void checkSingle(long double value) {
    try {
        const float stored = memokit::storeSingle(value);
        if (!std::isfinite(stored)) fail("storeSingle gave no finite single", value);
        // No single lies nearer; on a tie the one with the even last bit.
        const long double error = std::fabs(static_cast<long double>(stored) - value);
        for (float neighbour : {std::nextafter(stored, INFINITY), std::nextafter(stored, -INFINITY)}) {
            if (!std::isfinite(neighbour)) continue;
            const long double other = std::fabs(static_cast<long double>(neighbour) - value);
            if (other < error) fail("storeSingle did not round to the nearest single", value);
            if (other == error && (std::bit_cast<std::uint32_t>(stored) & 1) != 0) {
                fail("storeSingle broke a tie away from the even single", value);
            }
        }
    } catch (const FailureStop& stop) {
        if (stop.code != memokit::FAIL_OVERFLOW) fail("storeSingle stopped with another code than 6", value);
        // Overflow only where rounding goes past the largest single: half a step above it or more.
        const long double largest = FLT_MAX;
        const long double halfStep = (largest - std::nextafter(FLT_MAX, 0.0f)) / 2;
        if (std::fabs(value) - largest < halfStep) fail("storeSingle stopped for a value a single holds", value);
    }
}

void checkInteger(long double value) {
    try {
        const std::int16_t whole = memokit::roundToInteger(value);
        const long double distance = std::fabs(value - whole);
        if (distance > 0.5L) fail("roundToInteger is more than a half away", value);
        if (distance == 0.5L && whole % 2 != 0) fail("roundToInteger broke a tie away from the even number", value);
    } catch (const FailureStop& stop) {
        if (stop.code != memokit::FAIL_OVERFLOW) fail("roundToInteger stopped with another code than 6", value);
        const long double below = std::floor(value);
        const long double fraction = value - below;
        const bool up = fraction > 0.5L || (fraction == 0.5L && std::fmod(below, 2.0L) != 0);
        const long double nearest = up ? below + 1 : below;
        if (nearest >= -32768 && nearest <= 32767) fail("roundToInteger stopped for a 16-bit value", value);
    }
}

void typedLine(FuzzedDataProvider& in) {
    const std::string text = in.ConsumeRemainingBytesAsString();
    // Exactly the line's bytes, so a read past its end is a heap overflow.
    const std::unique_ptr<char[]> exact(new char[text.size()]);
    std::memcpy(exact.get(), text.data(), text.size());
    const std::string_view line(exact.get(), text.size());

    const long double value = memokit::parseNumberItem(line);
    if (!std::isfinite(value)) fail("parseNumberItem gave no finite value", value);
    // A comma never continues a number, so what follows the line cannot change it.
    const long double extended = memokit::parseNumberItem(text + ",9E9");
    if (!(extended == value && std::signbit(extended) == std::signbit(value))) {
        fail("the value changed with text after the line", value);
    }
    const std::size_t start = line.find_first_not_of(" \t\n");
    if (start != std::string_view::npos && line[start] == '&') {
        if (value != std::floor(value) || value < -32768 || value > 32767) fail("an & form outside 16 bits", value);
    }

    const std::string item = memokit::parseTextItem(line);
    if (line.find(item) == std::string_view::npos) fail("the text item is not part of the line", 0);
    if (start != std::string_view::npos && line[start] != '"' && item.find(',') != std::string::npos) {
        fail("an unquoted text item holds a comma", 0);
    }

    checkSingle(value);
    checkInteger(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0: typedLine(in); break;
        case 1: {
            long double value = 0;
            const std::string bits = in.ConsumeBytesAsString(10);  // the x87 format's 80 bits
            std::memcpy(&value, bits.data(), bits.size());
            if (!std::isfinite(value)) return 0;  // no typed line gives these
            checkSingle(value);
            checkInteger(value);
            break;
        }
        default: {
            const auto mantissa = in.ConsumeIntegral<std::int64_t>();
            const long double value = std::ldexp(static_cast<long double>(mantissa), in.ConsumeIntegralInRange(-90, 120));
            checkSingle(value);
            checkInteger(value);
            break;
        }
    }
    return 0;
}
