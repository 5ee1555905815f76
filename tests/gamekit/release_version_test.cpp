#include "gamekit/trust/release_version.h"

#include <gtest/gtest.h>

namespace tov::gamekit {
namespace {

std::strong_ordering compare(const char* a, const char* b) {
    return *ReleaseVersion::parse(a) <=> *ReleaseVersion::parse(b);
}

TEST(ReleaseVersion, DottedNumbersCompareAsNumbers) {
    struct Case {
        const char *older, *newer;
    };
    const Case ordered[] = {
        {"2.9", "2.10"}, {"2", "2.0.1"}, {"1.99.99", "2"}, {"0", "0.0.0.1"}, {"2.0.9", "2.1"},
        {"9", "10"}, {"999999999999999998", "999999999999999999"}, {"1.999999999999999999", "2"},
    };
    for (const Case& c : ordered) {
        EXPECT_EQ(compare(c.older, c.newer), std::strong_ordering::less) << c.older << " < " << c.newer;
        EXPECT_EQ(compare(c.newer, c.older), std::strong_ordering::greater) << c.newer << " > " << c.older;
    }
    for (const auto& [a, b] : {std::pair{"2.0", "2"}, {"2.0.0.0", "2"}, {"02.010", "2.10"}, {"0", "0.0"}}) {
        EXPECT_EQ(compare(a, b), std::strong_ordering::equal) << a << " == " << b;
    }
}

TEST(ReleaseVersion, RefusesWhatIsNotDottedNumbers) {
    for (const char* text : {"", ".", "2.", ".2", "2..0", "2.0-beta", "v2", " 2", "2 ", "2,0", "1e3", "-1",
                             "1234567890123456789", "1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17", "2.\xd9\xa3"}) {
        Result<ReleaseVersion> version = ReleaseVersion::parse(text);
        ASSERT_FALSE(version) << text;
        EXPECT_NE(version.error().text().find("is not dotted decimal numbers"), std::string::npos);
    }
    EXPECT_TRUE(ReleaseVersion::parse("1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16"));
    EXPECT_TRUE(ReleaseVersion::parse("123456789012345678"));
}

}  // namespace
}  // namespace tov::gamekit
