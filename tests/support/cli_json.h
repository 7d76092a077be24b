#pragma once
// sorvane-cli's --json output, parsed for a test. Header-only.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/test_support.h"

namespace testing_support {

// The document the command printed; a failure (showing the output) when it
// is not JSON.
inline nlohmann::json ParseJson(const CommandResult& r)
{
    nlohmann::json doc = nlohmann::json::parse(r.output, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << "not JSON:\n" << r.output << r.errors;
    return doc;
}

} // namespace testing_support
