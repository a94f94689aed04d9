#include "scratch_settings.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// A port remembered by one test must not choose the port of the next.
class ForgetRememberedPort : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override
    {
        stripmixer::test::forgetRememberedPort();
    }
};

}  // namespace

int main(int argc, char **argv)
{
    // A quick test run beside real-time ones gives way to them (tests/CMakeLists.txt).
    if (const int lower = qEnvironmentVariableIntValue("STRIPMIXER_TEST_NICE"); lower > 0)
        (void)::nice(lower);
    // Widget tests run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The diagnosis of adapters without a port reads a tree a test makes, never the machine's.
    if (qEnvironmentVariableIsEmpty("STRIPMIXER_SYSFS_ROOT"))
        qputenv("STRIPMIXER_SYSFS_ROOT", "/nonexistent/stripmixer-test-sysfs");
    QApplication app(argc, argv);
    stripmixer::test::useScratchSettings();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetRememberedPort);
    return RUN_ALL_TESTS();
}
