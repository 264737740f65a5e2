// The pump's ticker against the program's answers, raced on two threads: after every answer a
// tick follows, also when the ticker had stopped for want of an answer a moment before.
#include "internal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

using namespace kb;

namespace {

bool raised() { return g_pump.attention.load() & kTicked; }

} // namespace

TEST(PumpTicker, ATickFollowsEveryAnswer) {
    PumpState& g = g_pump;
    ASSERT_FALSE(g_handshake.presenter)
        << "a presenter thread of the toolkit's own would tick as well";
    g.attention.store(0);
    g.ticking.store(false);
    std::atomic<bool> done{false};
    // As the presenter: ticks while ticking, else sleeps until the pump's wake; here without a
    // pause between ticks, so that stops and starts race the answers as often as can be.
    std::thread ticker([&] {
        while (!done.load()) {
            if (g.ticking.load())
                tick(ticks());
            else
                platform::yield(1000000, platform::Until::Wake);
        }
    });
    std::mt19937 random(12);
    constexpr int kAnswers = 20000;
    int waited_out = 0;
    for (int i = 0; i < kAnswers && !waited_out; ++i) {
        answer_tick();
        // Now and then as a program that pumps rarely: the ticker stops meanwhile.
        if (random() % 4 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 50));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!raised())
            if (std::chrono::steady_clock::now() > until) {
                ++waited_out;
                break;
            }
    }
    done.store(true);
    platform::wake();
    ticker.join();
    EXPECT_EQ(waited_out, 0) << "the ticker stopped, and no answer started it again";
    g.attention.store(kLookAlways);
    g.ticking.store(false);
}

// The one place to wait: a plain yield waits its time and leaves a wake meant for the presenter,
// which a yield until a wake then takes at once. A plain yield that took it would leave the
// presenter asleep with something to show.
TEST(YieldPoint, APlainYieldWaitsAndLeavesThePresentersWake) {
    using std::chrono::steady_clock;
    platform::wake();
    const auto t0 = steady_clock::now();
    platform::yield(3000000); // 3 ms
    const auto t1 = steady_clock::now();
    EXPECT_GE(t1 - t0, std::chrono::milliseconds(3));
    platform::yield(5000000000LL, platform::Until::Wake); // 5 s, unless the kept wake ends it
    EXPECT_LT(steady_clock::now() - t1, std::chrono::seconds(1));
    platform::yield(0); // at once on a threaded system
}
