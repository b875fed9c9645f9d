// The check the fast decoder's suites (the foundation's and the kit's) make of a call that must
// raise: an ns::Exception of that name and reason.
#pragma once

#include "platform/foundation/object.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace diru::testing {

inline void expectRaise(const std::function<void()>& body, const char* name, const std::string& reason)
{
    try {
        body();
        ADD_FAILURE() << "no exception, expected " << reason;
    } catch (const ns::Exception& exception) {
        EXPECT_EQ(exception.name(), name);
        EXPECT_EQ(exception.reason(), reason);
    }
}

} // namespace diru::testing
