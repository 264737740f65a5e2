// The query objects: Maus copies the window's mouse record at every query, Tastatur asks the one
// keyboard buffer. Scripted events land in chosen pumps, so each query's pumps are visible.
#include "bildschirm.h"
#include "forms.h"
#include "headless.h"
#include "maus.h"
#include "support.h"
#include "tastatur.h"
#include "tastaturpuffer.h"
#include "tmousestat.h"
#include "zustand.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

using namespace kb;

namespace {

namespace seam = kb::headless;
using DoorEvent = kb::platform::Event;

using Script = std::vector<std::pair<int, DoorEvent>>; // (pump from now, event)

// Pump numbers count from the moment of this call, so pump 1 is the next one to run. Anything that
// pumps between scheduling and the query under test shifts what that query sees.
void schedule(const Script& s) {
    for (const auto& [pump, e] : s) seam::at_pump(pump, e);
}

// SDL's view of a double-click: the click count goes on from `first`.
Script double_click(int pump, int x, int y, int button = mbLeft, int first = 1) {
    // All four events share one pump, so the button is up again before a query can look. With
    // first = 3 the two presses carry the counts 3 and 4, as in a second double-click following
    // straight on the first.
    return {{pump, seam::mouse_down(x, y, button, first)},
            {pump, seam::mouse_up(x, y, button, first)},
            {pump, seam::mouse_down(x, y, button, first + 1)},
            {pump, seam::mouse_up(x, y, button, first + 1)}};
}

// The left script is taken by value and extended, so the caller's stays as it was; its events keep
// their place before those of b, which matters when both use the same pump.
Script operator+(Script a, const Script& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Only the key press: a key that types something also needs a seam::text event beside it, as the
// letter step in Keyboard shows.
DoorEvent kd(std::uint16_t vk, std::uint8_t mods = 0) { return seam::key_down(vk, mods); }

} // namespace

// One window for the process; each case starts from the left button up, no double-click
// recorded and nothing scripted.
class Mouse : public testing::Test {
  protected:
    // Nothing deletes this window, so all Mouse cases share it and its mouse record; what one case
    // leaves there must be undone by settle.
    static void SetUpTestSuite() { new Bildschirm; }
    void SetUp() override { settle(); }
    static void settle() {
        // Cleared first, or events left over from an earlier case would arrive in the pumps below.
        seam::clear_script();
        seam::at_pump(1, seam::mouse_up(0, 0));
        Application->ProcessMessages();
        // Called for its side effect: reporting a double-click clears the flag, so the next query
        // starts without one. The answer does not matter.
        Maus().LinksDoppelklick();
    }
};

TEST_F(Mouse, QueriesSeeWhatTheirPumpsDeliver) {
    using Query = bool (Maus::*)();
    struct Case {
        const char* name;
        Script script;
        // A member pointer, so that one loop can put the same script to different queries.
        Query query;
        bool first, second; // the query's answer, then the same query's at once after it
    };
    // The rows rest on Doppelklick and Unten pumping twice per call and the left queries once. A
    // double-click in pump 2 is thus seen by the first Doppelklick, but only by the second
    // LinksDoppelklick; one in pump 3 falls to the second Doppelklick, which runs pumps 3 and 4. A
    // double-click is remembered until reported, while Unten tells the state after its pumps, so a
    // press and release within them leave no trace.
    const Case cases[] = {
        {"double-click reported once", double_click(1, 5, 5), &Maus::Doppelklick, true, false},
        {"double-click reported once (left)", double_click(1, 5, 5), &Maus::LinksDoppelklick, true,
         false},
        {"several double-clicks as one", double_click(1, 5, 5) + double_click(1, 5, 5, mbLeft, 3),
         &Maus::Doppelklick, true, false},
        {"double-click in the second pump", double_click(2, 5, 5), &Maus::Doppelklick, true, false},
        {"left query pumps once", double_click(2, 5, 5), &Maus::LinksDoppelklick, false, true},
        {"double-click one pump later", double_click(3, 5, 5), &Maus::Doppelklick, false, true},
        {"right double-click", double_click(1, 5, 5, mbRight), &Maus::Doppelklick, false, false},
        {"middle double-click", double_click(1, 5, 5, mbMiddle), &Maus::Doppelklick, false, false},
        {"press held", {{1, seam::mouse_down(8, 9)}}, &Maus::Unten, true, true},
        {"press held (left)", {{1, seam::mouse_down(8, 9)}}, &Maus::LinksUnten, true, true},
        {"press and release between queries",
         {{1, seam::mouse_down(8, 9)}, {1, seam::mouse_up(8, 9)}},
         &Maus::Unten,
         false,
         false},
        {"press and release between queries (left)",
         {{1, seam::mouse_down(8, 9)}, {1, seam::mouse_up(8, 9)}},
         &Maus::LinksUnten,
         false,
         false},
        {"press in the second pump", {{2, seam::mouse_down(8, 9)}}, &Maus::Unten, true, true},
        {"left query pumps once (press)",
         {{2, seam::mouse_down(8, 9)}},
         &Maus::LinksUnten,
         false,
         true},
        {"release in the second pump",
         {{1, seam::mouse_down(8, 9)}, {2, seam::mouse_up(8, 9)}},
         &Maus::Unten,
         false,
         false},
        {"right button held", {{1, seam::mouse_down(8, 9, mbRight)}}, &Maus::Unten, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once per test, not per row, so each row has to reset the shared record
        // itself. It must come before schedule, since it empties the script and pumps.
        settle();
        Maus m;
        schedule(c.script);
        EXPECT_EQ((m.*c.query)(), c.first);
        // A statement of its own, so that its pumps surely follow those of the first query.
        EXPECT_EQ((m.*c.query)(), c.second);
        // settle releases only the left button; without this the row that holds the right one
        // would leave it down for later rows.
        seam::at_pump(1, seam::mouse_up(0, 0, mbRight));
        Application->ProcessMessages();
    }
}

// The flag lives in the shared record, not in the Maus: whichever object and whichever of the two
// queries reports it first uses it up.
TEST_F(Mouse, DoubleClickReportedThroughOneMausIsGoneForAll) {
    Maus a, b;
    schedule(double_click(1, 3, 4));
    EXPECT_TRUE(a.Doppelklick());
    EXPECT_FALSE(b.Doppelklick());
    EXPECT_FALSE(a.LinksDoppelklick());
    schedule(double_click(1, 3, 4));
    EXPECT_TRUE(b.LinksDoppelklick());
    EXPECT_FALSE(a.Doppelklick());
    // Looks at the record itself, since the answers above come from the copies each Maus took.
    EXPECT_FALSE(kb::Mauszustand->DoubleClicked);
}

TEST_F(Mouse, PositionsAreWholeNumbersFromEachQuerysPump) {
    Maus m;
    seam::at_pump(1, seam::mouse_move(17, 23));
    EXPECT_EQ(m.PosX(), 17.0);
    // No event is due in this pump; the position stays in the record from the one before.
    EXPECT_EQ(m.PosY(), 23.0);

    // Captured while held: outside the client area.
    schedule({{1, seam::mouse_down(2, 2)}, {1, seam::mouse_move(-6, 100000)}});
    EXPECT_EQ(m.PosX(), -6.0);
    EXPECT_EQ(m.PosY(), 100000.0);

    // A move between the two queries: the pair comes from two moments.
    schedule({{1, seam::mouse_move(31, 41)}, {2, seam::mouse_move(59, 26)}});
    // PosX runs pump 1 and reads 31, PosY runs pump 2 and reads 26; the 41 and the 59 are never
    // returned.
    EXPECT_EQ(m.PosX(), 31.0);
    EXPECT_EQ(m.PosY(), 26.0);
}

TEST_F(Mouse, PumpsPerCall) {
    Maus m;
    // Filled by the constructor rows and deleted by the destructor rows further down, as is keys,
    // so the order of the table matters.
    Maus* heap = nullptr;
    Tastatur* keys = nullptr;
    struct Case {
        const char* name;
        std::function<void()> call;
        std::uint64_t pumps;
    };
    const Case cases[] = {
        {"Maus constructor", [&] { heap = new Maus; }, 0},
        {"Erfassen", [&] { m.Erfassen(); }, 1},
        {"LinksUnten", [&] { m.LinksUnten(); }, 1},
        {"Unten", [&] { m.Unten(); }, 2},
        {"LinksDoppelklick", [&] { m.LinksDoppelklick(); }, 1},
        {"Doppelklick", [&] { m.Doppelklick(); }, 2},
        {"PosX", [&] { m.PosX(); }, 1},
        {"PosY", [&] { m.PosY(); }, 1},
        {"Maus destructor", [&] { delete heap; }, 0},
        {"Tastatur constructor", [&] { keys = new Tastatur; }, 0},
        {"TasteVorhanden", [&] { keys->TasteVorhanden(); }, 1},
        {"Tastatur destructor", [&] { delete keys; }, 0},
    };
    for (const Case& c : cases) {
        // The counter runs on for the whole process, so only the difference belongs to the call.
        const std::uint64_t before = seam::pumps();
        c.call();
        EXPECT_EQ(seam::pumps() - before, c.pumps) << c.name;
    }
}

// Scenarios that need a process of their own: no window yet, or a second window.
class InputChild : public testing::Test {
  protected:
    // The threadsafe style starts the test program anew for the child and runs just this test
    // there. A plain fork would inherit the window that the Mouse cases may have opened.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(InputChild, BeforeAnyBildschirm) {
    // Runs in the child, where a failed EXPECT would not reach the parent: only the exit status
    // and the stderr text do.
    auto scenario = [] {
        // Scripted events find no window to go to.
        seam::at_pump(1, seam::mouse_down(40, 50));
        seam::at_pump(1, kd('A'));
        seam::at_pump(1, seam::text("a"));
        Maus m;
        // This takes the pump that the three events were scheduled for, so the queries below would
        // show any trace they had left.
        m.Erfassen();
        CHILD_CHECK(!m.LinksUnten());
        CHILD_CHECK(!m.Unten());
        CHILD_CHECK(!m.LinksDoppelklick());
        CHILD_CHECK(!m.Doppelklick());
        CHILD_CHECK(m.PosX() == 0.0 && m.PosY() == 0.0);
        CHILD_CHECK(!Tastatur().TasteVorhanden());
        // Pumping and querying must not create a record either; the queries above answered false
        // and 0 without one.
        CHILD_CHECK(kb::Mauszustand == nullptr);
        CHILD_CHECK(Screen->ActiveForm() == nullptr && Application->Forms().empty());
        // Printed last, so the match below shows that the scenario ran to its end and did not
        // merely exit with 0 somewhere earlier.
        std::fprintf(stderr, "scenario done\n");
        std::exit(0);
    };
    EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), "scenario done");
}

TEST_F(InputChild, OriginBeforeTheFirstMouseEvent) {
    auto scenario = [] {
        new Bildschirm;
        Maus m;
        CHILD_CHECK(m.PosX() == 0.0 && m.PosY() == 0.0);
        CHILD_CHECK(!m.Unten() && !m.Doppelklick());
        std::fprintf(stderr, "scenario done\n");
        std::exit(0);
    };
    EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), "scenario done");
}

TEST_F(InputChild, EveryRefreshReadsTheNewestRecorder) {
    auto scenario = [] {
        Bildschirm* fenster1 = new Bildschirm;
        // Kept now, because the global moves on to the newer window once a second Bildschirm
        // exists, and the events below need both window ids.
        TForm* first = kb::Zeichenfenster;
        Maus m;
        seam::at_pump(1, seam::mouse_down(21, 22), first->WindowId());
        // The order counts: LinksUnten's pump delivers the press, and PosX then reads the position
        // it left in the record.
        CHILD_CHECK(m.LinksUnten() && m.PosX() == 21.0);

        Bildschirm* fenster2 = new Bildschirm; // a new recorder, at (0, 0) with every flag false
        TForm* second = kb::Zeichenfenster;
        // The same Maus object as before: it holds on to no recorder, so the press at (21, 22) is
        // no longer seen.
        CHILD_CHECK(!m.LinksUnten() && m.PosX() == 0.0 && m.PosY() == 0.0);
        seam::at_pump(1, seam::mouse_move(30, 31),
                      first->WindowId()); // to the recorder no Maus reads
        // This pump delivers the move to the first window; an answer of 30 would mean that the
        // older recorder is still read.
        CHILD_CHECK(m.PosX() == 0.0);
        seam::at_pump(1, seam::mouse_down(33, 34), second->WindowId());
        CHILD_CHECK(m.LinksUnten() && m.PosX() == 33.0 && m.PosY() == 34.0);
        delete fenster2; // "Beenden", answered by the seam
        delete fenster1;
        std::fprintf(stderr, "scenario done\n");
        std::exit(0);
    };
    EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), "scenario done");
}

TEST_F(InputChild, Keyboard) {
    auto scenario = [] {
        CHILD_CHECK(!Tastatur().TasteVorhanden()); // no window yet
        new Bildschirm;
        Tastatur* early = new Tastatur;
        Tastatur* late = nullptr;
        struct Step {
            const char* name;
            std::vector<DoorEvent> pending; // waiting in the queue at the call
            bool answer;
        };
        // The steps build on each other: keys without text give no answer of true, but once the
        // letter is in the buffer it stays, since TasteVorhanden only asks and takes nothing out.
        // The steps after it therefore expect true even with no new key.
        const Step steps[] = {
            {"no key yet", {}, false},
            {"Shift alone", {kd(16, ssShift)}, false},
            {"plain Tab", {kd(9)}, false},
            {"Ctrl, Alt, Caps Lock alone", {kd(17, ssCtrl), kd(18, ssAlt), kd(20)}, false},
            {"a letter", {kd('K'), seam::text("k")}, true},
            {"later", {}, true},
            {"Shift alone after a letter", {kd(16, ssShift)}, true},
        };
        for (const Step& s : steps) {
            // Pump 1 is the one that the call on early runs; late then pumps with nothing new due
            // and must still agree, as both ask the same buffer.
            for (const DoorEvent& e : s.pending) seam::at_pump(1, e);
            const bool a = early->TasteVorhanden();
            if (a != s.answer) {
                std::fprintf(stderr, "step \"%s\": %d\n", s.name, a);
                // Any status but 0 fails the EXPECT_EXIT below, and the line just printed names
                // the step.
                std::_Exit(3);
            }
            if (!late) late = new Tastatur; // constructed after the first call
            CHILD_CHECK(late->TasteVorhanden() == a);
        }
        delete early;
        // Neither deleting the other Tastatur nor asking again and again uses up the waiting key.
        for (int i = 0; i < 100; ++i) CHILD_CHECK(late->TasteVorhanden());
        std::fprintf(stderr, "scenario done\n");
        std::exit(0);
    };
    EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), "scenario done");
}
