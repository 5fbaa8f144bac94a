// An update check that waits out the product's own request deadline.

#include "tests/services/UpdateCheckerFixture.h"

#include <gtest/gtest.h>

using namespace morvin_test::update_checks;

// The one case that waits out the product's own deadline (5 s), slow on purpose: it shows the
// deadline a check really runs with.
TEST_F (UpdateCheckerOverHttps, RealDeadline_ATricklingServerIsCutOffAtTheProductsFiveSeconds)
{
    ASSERT_EQ (checker.requestTimeoutMs, UpdateChecker::defaultRequestTimeoutMs);
    const auto elapsed = checkATricklingServer (checker);

    EXPECT_EQ (checker.status.load(), UpdateChecker::failed);
    EXPECT_GE (elapsed, UpdateChecker::defaultRequestTimeoutMs - 100.0);
    EXPECT_LT (elapsed, UpdateChecker::defaultRequestTimeoutMs + 2000.0);
}
