#include "files/byte_position.h"

#include <cerrno>

#include "core/failure.h"
#include "core/numeric.h"
#include "files/errno_codes.h"

namespace memokit {

bool roundToPosition(double x, int64_t& rounded) {
    // A whole position (every block of a whole or half block number) is its
    // own rounding; the exact rounding below costs a block scan dearly.
    if (x >= 0 && x <= 2147483647.0) {
        const auto truncated = static_cast<int64_t>(x);
        if (static_cast<double>(truncated) == x) {
            rounded = truncated;
            return true;
        }
    }
    const long double whole = roundHalfEven(x);
    if (!(whole >= -2147483648.0 && whole <= 2147483647.0)) return false;
    rounded = static_cast<int64_t>(whole);
    return true;
}

bool roundToOffset(double position, int64_t& rounded) { return roundToPosition(position, rounded) && rounded >= 0; }

int positionFailureCode(double position) {
    int64_t rounded = 0;
    if (!roundToPosition(position, rounded)) return FAIL_OVERFLOW;
    return failureCodeForErrno(EINVAL, FileRequest::Seek);
}

}  // namespace memokit
