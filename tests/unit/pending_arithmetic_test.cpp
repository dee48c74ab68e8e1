#include <gtest/gtest.h>

#include "core/failure.h"

namespace memokit {
namespace {

TEST(PendingArithmeticTest, FirstFailureOfAStepIsTheOneReported) {
    PendingArithmetic pending;
    pending.check();  // nothing pending: the step goes on
    pending.record(FAIL_OVERFLOW);
    pending.record(FAIL_DIVISION_BY_ZERO);
    try {
        pending.check();
        ADD_FAILURE() << "the check point let a pending failure pass";
    } catch (const FailureStop& stop) {
        EXPECT_EQ(stop.code, FAIL_OVERFLOW);
    }
    EXPECT_EQ(pending.take(), FAIL_OVERFLOW);
    EXPECT_EQ(pending.take(), 0);  // taken once: the report shows no second one
}

}  // namespace
}  // namespace memokit
