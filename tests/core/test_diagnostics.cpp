// The core's diagnostic lines go to standard output, or where a program
// sends them.
#include <gtest/gtest.h>

#include <vector>

#include "shared/diagnostics.hpp"

using namespace tamsadle;

TEST(Diagnostics, StandardOutputUnlessSentElsewhere) {
    testing::internal::CaptureStdout();
    diagnostics::say("Copied ", 3, " accounts");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Copied 3 accounts\n");

    std::vector<std::string> seen;
    {
        // A Redirect holds from its construction to the end of its scope, so it needs a name: an
        // unnamed temporary would end at this line and the text below would reach standard output.
        const diagnostics::Redirect to_list([&](std::string_view line) { seen.emplace_back(line); });
        testing::internal::CaptureStdout();
        diagnostics::say("DEBUG total=", "1.00");
        {
            // Redirects nest. The inner one takes over, and once its scope ends the list receives
            // lines again, so "after" is seen and "dropped" is not.
            const diagnostics::Redirect quiet(diagnostics::discard());
            diagnostics::print("dropped");
        }
        diagnostics::print("after");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"DEBUG total=1.00", "after"}));
    testing::internal::CaptureStdout();
    diagnostics::print("back");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "back\n");
}
