// Where a run's steps are told as they begin: the location number that a
// failure report names, and the point at which a pending F1 press fires.
#pragma once

namespace memokit {

class StepSink {
public:
    virtual ~StepSink() = default;
    virtual void step(int location) = 0;
};

}  // namespace memokit
