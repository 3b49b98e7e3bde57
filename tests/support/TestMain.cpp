// Shared main of every test program: the process takes the locale of its environment, as the
// application does, so a run under a decimal-comma locale really exercises it.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale>

TEST(DecimalCommaLocale, IsActiveWhenExpected) {
    if (!std::getenv("KESTRILO_EXPECT_DECIMAL_COMMA")) GTEST_SKIP() << "not a decimal-comma run";
    const std::lconv* conv = std::localeconv();
    ASSERT_NE(conv, nullptr);
    EXPECT_STREQ(conv->decimal_point, ",") << "the decimal-comma locale is not installed (scripts/install-deps)";
}

// Weak: a program with a main of its own keeps it when the linker takes this file in for a library
// function it also holds a copy of.
__attribute__((weak)) int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    try {
        std::locale::global(std::locale(""));
    } catch (const std::exception&) {
        // An unknown locale name leaves the C++ global locale as it was; the C locale above still applies.
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
