// Interim: the block copy on two channels with a step hook, until the copy
// engine takes its channels and steps itself.
#pragma once

#include <functional>

#include "files/binary_channel.h"
#include "memoshift/shift_request.h"

namespace memokit::memoshift {

struct CopySteps {
    std::function<void()> step;
};

void copyBlocks(BinaryChannel& source, BinaryChannel& output, const ShiftRequest& request, const CopySteps& steps);

}  // namespace memokit::memoshift
