/*
 * Turns the text of an input script into steps, each with a wait and the events that follow it.
 * parse_script() reads line by line, lets parse_wait() take the first word, then chooses a branch
 * by the second and has mouse_event(), key_events() or text_event() build the events. An event's
 * number is its distance in pumps from the moment its step is due. The first bad line ends the
 * parse with a message; steps from the lines before it are then already in the caller's vector.
 */
#include "script.h"

#include "cp1252.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace kb::headless {
namespace {

using platform::Event;

// Works byte by byte. In the \"C\" locale the bytes of an umlaut pass unchanged, so Ü does not
// become ü. The cast is needed because tolower() is undefined for negative char values.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool one_of(const std::string& word, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (word == n) return true;
    return false;
}

// Special keys by their German and English names; letters, digits and F1-F12 are made below.
struct NamedKey {
    // Unused places are null, and the lookup skips them.
    const char* names[3];
    std::uint16_t vk;
    const char* text; // the character the key types, if any
};
const NamedKey kKeys[] = {
    {{"enter", "return", "eingabe"}, key::Return, nullptr},
    {{"esc", "escape", nullptr}, key::Escape, nullptr},
    {{"tab", nullptr, nullptr}, key::Tab, nullptr},
    {{"leertaste", "space", "leer"}, key::Space, " "},
    {{"rück", "rueck", "backspace"}, key::Back, nullptr},
    {{"einfg", "insert", nullptr}, key::Insert, nullptr},
    {{"entf", "delete", nullptr}, key::Delete, nullptr},
    {{"pos1", "home", nullptr}, key::Home, nullptr},
    {{"ende", "end", nullptr}, key::End, nullptr},
    {{"bildauf", "pageup", nullptr}, key::Prior, nullptr},
    {{"bildab", "pagedown", nullptr}, key::Next, nullptr},
    {{"links", "left", nullptr}, key::Left, nullptr},
    {{"rechts", "right", nullptr}, key::Right, nullptr},
    {{"hoch", "up", nullptr}, key::Up, nullptr},
    {{"runter", "down", nullptr}, key::Down, nullptr},
    {{"druck", "print", nullptr}, key::Snapshot, nullptr},
    {{"rollen", "scroll", nullptr}, key::Scroll, nullptr},
    {{"pause", nullptr, nullptr}, key::Pause, nullptr},
    {{"umschalt", "shift", nullptr}, key::Shift, nullptr},
    {{"strg", "ctrl", nullptr}, key::Control, nullptr},
    {{"alt", nullptr, nullptr}, key::Menu, nullptr},
};

Event text_event(const std::string& utf8) {
    Event e;
    e.kind = Event::Text;
    std::strncpy(e.text, utf8.c_str(), sizeof e.text - 1);
    return e;
}

// Modifier prefixes ("strg+", "umschalt+", "alt+"), then a key name or a single character.
bool key_events(std::string name, std::vector<Step::Timed>& out) {
    std::uint8_t mods = 0;
    for (;;) {
        // Takes one modifier off the front per round: \"strg+umschalt+s\" sets Ctrl, then Shift,
        // and leaves \"s\". A plus at the very start or end stops the loop, so \"strg++\" leaves
        // \"+\" as the key itself.
        const auto plus = name.find('+');
        if (plus == std::string::npos || plus == 0 || plus + 1 == name.size()) break;
        const std::string m = lower(name.substr(0, plus));
        if (one_of(m, {"strg", "ctrl"}))
            mods |= ssCtrl;
        else if (one_of(m, {"umschalt", "shift"}))
            mods |= ssShift;
        else if (m == "alt")
            mods |= ssAlt;
        else
            return false;
        name.erase(0, plus + 1);
    }
    Event down;
    down.kind = Event::KeyDown;
    down.mods = mods;
    std::string typed;
    const std::string l = lower(name);
    std::u32string chars;
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
        const char c = name[0];
        // Windows key codes of letters and digits equal their upper-case ASCII codes, so \"a\" and
        // \"A\" both give 65. The capital adds Shift, and the typed text keeps the case as
        // written.
        down.vk = static_cast<std::uint16_t>(std::toupper(static_cast<unsigned char>(c)));
        if (std::isupper(static_cast<unsigned char>(c))) down.mods |= ssShift;
        typed = name;
    } else if (l.size() >= 2 && l[0] == 'f' && std::isdigit(static_cast<unsigned char>(l[1])) &&
               l.size() <= 3 && std::atoi(l.c_str() + 1) >= 1 && std::atoi(l.c_str() + 1) <= 12) {
        // The function keys' codes follow one another, so f12 is F1 + 11.
        down.vk = static_cast<std::uint16_t>(key::F1 + std::atoi(l.c_str() + 1) - 1);
    } else {
        for (const NamedKey& k : kKeys)
            for (const char* n : k.names)
                if (n && l == n) {
                    // No two entries share a name, so the loop can run on after a match without
                    // changing the result.
                    down.vk = k.vk;
                    if (k.text) typed = k.text;
                }
        if (!down.vk) {
            // Any other single character (ä, ß, a sign) is typed without a key code.
            if (!cp1252::decode_utf8(name, chars) || chars.size() != 1) return false;
            // Without a key code there is no KeyDown to send, so the text event stands alone.
            out.push_back({0, text_event(name)});
            return true;
        }
    }
    // The press goes in before its text; both have distance 0, and the door keeps that order.
    out.push_back({0, down});
    // With Ctrl or Alt held the system types nothing; the toolkit makes Ctrl+letter itself.
    if (!typed.empty() && !(mods & (ssCtrl | ssAlt))) out.push_back({0, text_event(typed)});
    return true;
}

bool parse_wait(const std::string& w, Step& s) {
    std::size_t digits = 0;
    while (digits < w.size() && std::isdigit(static_cast<unsigned char>(w[digits]))) ++digits;
    // Twelve digits at most keep the number, and its product with 1000 below, well inside 64 bits.
    // \"5\" means five pumps, \"250ms\" 250 milliseconds and \"2s\" 2000. The unit has to touch
    // the number: in \"5 ms\" the \"ms\" would be read as the command.
    if (digits == 0 || digits > 12) return false;
    const std::string unit = w.substr(digits);
    s.wait = std::strtoull(w.substr(0, digits).c_str(), nullptr, 10);
    if (unit.empty()) return true;
    s.ms = true;
    if (unit == "ms") return true;
    if (unit == "s") {
        s.wait *= 1000;
        return true;
    }
    return false;
}

bool parse_int(std::istream& in, int& v) {
    long long x;
    // Read as long long first, so that a number too large for int is refused by the range check
    // instead of being cut by the cast.
    if (!(in >> x) || x < -1000000 || x > 1000000) return false;
    v = static_cast<int>(x);
    return true;
}

} // namespace

Event mouse_event(Event::Kind k, int x, int y, int button, int clicks) {
    Event e;
    e.kind = k;
    e.x = x;
    e.y = y;
    e.button = static_cast<std::uint8_t>(button);
    e.clicks = static_cast<std::uint8_t>(clicks);
    return e;
}

bool parse_script(std::istream& in, std::vector<Step>& steps, std::string* why) {
    std::string raw;
    int number = 0;
    // Captures by reference, so the message shows the line number and text as they are when it is
    // called, and returns false for the caller to pass on.
    auto fail = [&](const std::string& what) {
        if (why) *why = "Zeile " + std::to_string(number) + ": " + what + " (\"" + raw + "\")";
        return false;
    };
    // Read a piece at a time, so that a line without end takes no more than the bound.
    for (;;) {
        raw.clear();
        // An int, because EOF must stay distinct from each byte value a char can hold.
        int c;
        while ((c = in.get()) != EOF && c != '\n' && raw.size() <= kMaxLine)
            raw += static_cast<char>(c);
        // A last line without a line end is still handled; the next round then reads nothing and
        // stops here.
        if (c == EOF && raw.empty()) break;
        ++number;
        if (raw.size() > kMaxLine) {
            // Shortened so that the message does not quote the whole overlong line.
            raw = raw.substr(0, 40) + "...";
            return fail("die Zeile ist länger als " + std::to_string(kMaxLine) + " Zeichen");
        }
        if (steps.size() >= kMaxSteps)
            return fail("mehr als " + std::to_string(kMaxSteps) + " Schritte");
        // Scripts with Windows line ends would otherwise carry the \\r into typed text.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::istringstream line(raw);
        std::string wait;
        if (!(line >> wait) || wait[0] == '#') continue;
        Step s;
        s.line = number;
        if (!parse_wait(wait, s))
            return fail("die Wartezeit muss eine Zahl sein, mit \"ms\" oder \"s\" dahinter für "
                        "eine Zeit");
        std::string word;
        if (!(line >> word)) return fail("nach der Wartezeit fehlt, was geschehen soll");
        word = lower(word);
        int x = 0, y = 0, button = 0;
        const bool with_point =
            one_of(word, {"maus", "bewegen", "move", "drücken", "druecken", "press", "loslassen",
                          "release", "klick", "click", "doppelklick", "doubleclick"});
        if (with_point) {
            if (!parse_int(line, x) || !parse_int(line, y))
                return fail("\"" + word + "\" braucht zwei ganze Zahlen: x und y");
            // The button is optional: \"3 klick 10 20\" presses the left one, \"3 klick 10 20
            // rechts\" the right.
            std::string b;
            if (line >> b) {
                b = lower(b);
                if (one_of(b, {"links", "left"}))
                    button = 0;
                else if (one_of(b, {"rechts", "right"}))
                    button = 1;
                else if (one_of(b, {"mitte", "middle"}))
                    button = 2;
                else
                    return fail("die Maustaste heißt links, rechts oder mitte");
            }
        }
        if (one_of(word, {"maus", "bewegen", "move"})) {
            s.events.push_back({0, mouse_event(Event::MouseMove, x, y, 0, 0)});
        } else if (one_of(word, {"drücken", "druecken", "press"})) {
            s.events.push_back({0, mouse_event(Event::MouseDown, x, y, button, 1)});
        } else if (one_of(word, {"loslassen", "release"})) {
            s.events.push_back({0, mouse_event(Event::MouseUp, x, y, button, 1)});
        } else if (one_of(word, {"klick", "click"})) {
            s.events.push_back({0, mouse_event(Event::MouseDown, x, y, button, 1)});
            // The release comes pumps later than the press, so the program handles the press on
            // its own first.
            s.events.push_back({kClickPumps, mouse_event(Event::MouseUp, x, y, button, 1)});
        } else if (one_of(word, {"doppelklick", "doubleclick"})) {
            // The second press counts 2: the toolkit raises the double-click before it.
            for (int click = 1; click <= 2; ++click) {
                // With k for kClickPumps, the presses fall at 0 and 2k and the releases at k and
                // 3k.
                const std::uint64_t at = (click - 1) * 2 * kClickPumps;
                s.events.push_back({at, mouse_event(Event::MouseDown, x, y, button, click)});
                s.events.push_back(
                    {at + kClickPumps, mouse_event(Event::MouseUp, x, y, button, click)});
            }
        } else if (one_of(word, {"taste", "key"})) {
            std::string name, more;
            if (!(line >> name)) return fail("\"taste\" braucht den Namen einer Taste");
            if (line >> more) return fail("eine Taste je Zeile");
            if (!key_events(name, s.events)) return fail("unbekannte Taste \"" + name + "\"");
        } else if (one_of(word, {"text", "tippen", "type"})) {
            std::string rest;
            std::getline(line, rest);
            // Only the one space that separates the command is removed; further spaces are typed,
            // so two spaces before \"a\" type a space and then \"a\".
            if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
            // Needed for the check alone; the events below are cut from the UTF-8 bytes.
            std::u32string chars;
            if (rest.empty() || !cp1252::decode_utf8(rest, chars))
                return fail("\"text\" braucht Zeichen in UTF-8");
            // One event per character, as a keyboard types them.
            std::size_t i = 0;
            while (i < rest.size()) {
                std::size_t n = 1;
                // Bytes of the form 10xxxxxx continue a character. In \"aß\" the a stands alone,
                // while ß is C3 9F and gives a piece of 2 bytes. The decoding above has already
                // accepted the text, so each piece begins at a lead byte.
                while (i + n < rest.size() &&
                       (static_cast<unsigned char>(rest[i + n]) & 0xC0) == 0x80)
                    ++n;
                s.events.push_back({0, text_event(rest.substr(i, n))});
                i += n;
            }
        } else if (one_of(word, {"schließen", "schliessen", "close"})) {
            Event e;
            e.kind = Event::Close;
            s.events.push_back({0, e});
        } else {
            return fail("unbekannt: \"" + word +
                        "\"; bekannt sind maus, drücken, loslassen, klick, doppelklick, taste, "
                        "text und schließen");
        }
        std::string extra;
        // Mouse commands are checked here, after the optional button; \"taste\" makes its own
        // check above, and \"text\" has taken the whole rest of the line.
        if (with_point && (line >> extra)) return fail("zu viel in der Zeile");
        steps.push_back(std::move(s));
    }
    return true;
}

} // namespace kb::headless
