// What kritzelbau-run does the same on every system: its options, the script's check, the
// program's environment, and reading what the door recorded (each file as untrusted: the
// program had its hands on it). The box and the result files are each system's own.
#pragma once

#include "picture.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kbrun {

struct Options {
    std::string script;
    std::string folder;
    std::string input;                  // the program's standard input; empty: none
    std::string locale = "de_DE.UTF-8"; // so the same program draws the same numbers anywhere
    double limit = 10;                  // seconds
    double cpu = -1;                    // seconds; below 0: the time limit and a second
    std::uint64_t memory = 1024;        // MB; 0: none
    std::uint64_t output = 1024;        // KB kept of each of stdout and stderr
    std::uint64_t file_size = 64;       // MB per file the program writes; 0: none
    std::uint64_t folder_size = 256;    // MB its working folder holds in all; 0: none
    int processes = 64;                 // processes and threads; 0: none
    std::vector<std::string> argv;
};

enum class Parsed { Run, Done, Bad, Box };

struct Outcome {
    std::string end; // ende=
    int status = -1; // the program's exit status, when it exited
    int signal = 0;  // the signal that ended it
    int dialogs = 0, pictures = 0;
};

struct Picture {
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
};

extern const char* const kUsage;

// Reads the options into `o`; Done after --help or --version, Bad after its German line.
Parsed parse_options(int argc, char** argv, Options& o);
// A file descriptor of a regular file of at most `limit` bytes, opened through no link; -1.
int open_untrusted(const std::string& path, std::uint64_t limit, std::uint64_t* size);
bool read_all(int fd, void* to, std::size_t n, std::uint64_t at);
// A picture the door wrote; `drawing`: the lent framebuffer, cut to its presented size.
bool read_picture(const std::string& path, Picture& p,
                  kb::headless::PictureHeader* header = nullptr, bool drawing = false);
// The window where the program stood: its drawing when current, else the live picture.
bool read_window(const std::string& folder, Picture& p);
// The script can be run: a regular file, not too large, every line a step.
bool check_script(const std::string& path, std::string* why);
// The working folder's bound, which no system holds for us: looked at every 20 ms, or less often
// where a walk takes long, so that walking takes at most a fifth of the runner's time.
class FolderWatch {
  public:
    FolderWatch(std::string dir, std::uint64_t limit) : dir_(std::move(dir)), limit_(limit) {}
    bool over(); // the folder holds more than the limit (never, without one)

  private:
    std::string dir_;
    std::uint64_t limit_;
    double next_ = 0; // seconds of the steady clock
};
std::string environment_value(const char* name);
std::vector<std::string> program_environment(const Options& o, const std::string& work,
                                             const std::string& record, const std::string& script);
// Writes a picture named by the runner into the results; false with the reason.
using PictureWriter =
    std::function<bool(const std::string& name, const Picture& p, std::string* why)>;
// The dialog log rewritten, each dialog's picture written as dialog-N.png by the runner's count.
std::string finish_dialogs(const std::string& record, const PictureWriter& write, Outcome& o);
std::string summary(const Outcome& o, const std::string& folder);
void say_over_folder(const Options& o); // the line on stderr when the working folder was full
#ifndef _WIN32
// A result file made afresh in `dir` (AT_FDCWD: `name` is a path): whatever lies there goes
// first and nothing is followed, so a link a program planted cannot lead the write elsewhere.
int fresh_file(int dir, const std::string& name);
bool write_fresh(int dir, const std::string& name, const std::string& data); // whole, or false
#endif
// The same at a UTF-8 path, on every system; the descriptor is opened for binary writing.
int fresh_file(const std::string& path);
bool write_fresh(const std::string& path, const std::string& data);
int exit_code(const Outcome& o);

// What the program wrote to one of its streams: the first `bound` bytes, and how much more.
struct Capture {
    std::string kept;
    std::uint64_t dropped = 0;
    std::size_t bound = 0;
    int fd = -1; // the pipe's end, -1 at its end

    void drain(); // reads what is there from `fd` (POSIX), closing it at its end
    void take(const char* data, std::size_t n) {
        const std::size_t room = bound - std::min(bound, kept.size());
        const std::size_t kept_now = std::min(room, n);
        kept.append(data, kept_now);
        dropped += n - kept_now;
    }
    std::string text() const; // what is kept, and a marked line for what was dropped
};

} // namespace kbrun
