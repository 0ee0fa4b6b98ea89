#pragma once

#include <cstdlib>
#include <cstring>

namespace orvane::test {

// Whether the tests run in CI (.ci/run sets CI=true).
inline bool InContinuousIntegration() {
    const char* ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

} // namespace orvane::test

// A condition a test needs (root, a tool, an account): on a developer's
// desktop its absence skips the test; in CI it fails it, so that a machine
// set up wrongly can never end green. Use it in SetUp or in the test body.
#define ORVANE_REQUIRE(condition, why)                                                                       \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            if (::orvane::test::InContinuousIntegration()) {                                                 \
                FAIL() << "required in CI: " << why;                                                         \
            }                                                                                                \
            GTEST_SKIP() << why;                                                                             \
        }                                                                                                    \
    } while (false)
