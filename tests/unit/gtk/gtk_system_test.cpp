// Linux system services: the configuration thread's stack and name, thread
// creation errors, the random source.
#include "platform/gtk/gtk_system.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <array>
#include <cstring>
#include <limits>

namespace marlo::gtk {
namespace {

TEST(LinuxSystemServices, RunsTheBodyOnANamedThreadWithTheRequestedStackAndWaitsForIt) {
    LinuxSystemServices system;
    std::size_t stack = 0;
    char name[16] = {};
    bool otherThread = false;
    const pthread_t caller = pthread_self();
    auto ran = system.runOnThread("configuration", 8u * 1024u * 1024u, [&] {
        otherThread = !pthread_equal(pthread_self(), caller);
        pthread_attr_t attributes;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
        pthread_getname_np(pthread_self(), name, sizeof name);
    });
    ASSERT_TRUE(ran);
    EXPECT_TRUE(otherThread);
    EXPECT_EQ(stack, 8u * 1024u * 1024u);
    EXPECT_STREQ(name, "configuration");
}

TEST(LinuxSystemServices, AThreadThatCannotBeCreatedReportsTheSystemsTextAndNeverRunsTheBody) {
    LinuxSystemServices system;
    bool ran = false;
    // Far below PTHREAD_STACK_MIN: the system refuses the attributes.
    auto result = system.runOnThread("tiny", 16, [&] { ran = true; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().stage, runtime::SystemServices::ThreadError::Stage::Create);
    EXPECT_EQ(result.error().systemText, std::strerror(EINVAL));
    EXPECT_FALSE(ran);
}

TEST(LinuxSystemServices, NamesTheCurrentThreadKeepingTheFirst15Bytes) {
    LinuxSystemServices system;
    char name[16] = {};
    auto ran = LinuxSystemServices().runOnThread("x", 1u << 20, [&] {
        system.nameCurrentThread("main");
        pthread_getname_np(pthread_self(), name, sizeof name);
        EXPECT_STREQ(name, "main");
        system.nameCurrentThread("a-very-long-thread-name");
        pthread_getname_np(pthread_self(), name, sizeof name);
    });
    ASSERT_TRUE(ran);
    EXPECT_STREQ(name, "a-very-long-thr");
}

// The process is listed under its main thread's name (/proc/self/comm): the
// program must stay findable as "Marlocasters" after start-up names its threads.
TEST(LinuxSystemServices, TheMainThreadKeepsTheProcessName) {
    char before[16] = {};
    char after[16] = {};
    pthread_getname_np(pthread_self(), before, sizeof before);
    LinuxSystemServices().nameCurrentThread("main");
    pthread_getname_np(pthread_self(), after, sizeof after);
    EXPECT_STRNE(before, "main");
    EXPECT_STREQ(after, before);
}

TEST(LinuxSystemServices, FillsFromTheRandomSource) {
    LinuxSystemServices system;
    std::array<std::uint8_t, 16> a{};
    std::array<std::uint8_t, 16> b{};
    ASSERT_TRUE(system.fillRandom(a));
    ASSERT_TRUE(system.fillRandom(b));
    // Two 128-bit draws that agree, or one that is all zero, mean the source is not used.
    EXPECT_NE(a, b);
    EXPECT_NE(a, (std::array<std::uint8_t, 16>{}));
    std::array<std::uint8_t, 0> none{};
    EXPECT_TRUE(system.fillRandom(none));
}

}  // namespace
}  // namespace marlo::gtk
