// kritzelbau-klasse's pieces that each system does its own way (kritzelbau-klasse.cpp for
// Linux, kritzelbau-klasse-win32.cpp for Windows); klasse.cpp grades the class with them.
// Every path and text is UTF-8.
#pragma once

#include <string>
#include <vector>

namespace kbklasse {

struct Ran {
    bool started = false, timed_out = false;
    int status = -1; // exit status; -1 when a signal or the time limit ended it
    double seconds = 0;
};

// Runs argv, never through a shell, with its stdout and stderr into the fresh file `out_path`,
// or its stdout into `*out` (the first 64 KB) and its stderr into the file; after `limit`
// seconds it is killed with everything it started.
Ran run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const std::string& out_path, double limit, std::string* out = nullptr);
std::string own_folder(); // where this program lies
std::vector<std::string> own_environment();
// The compiler's words for the installed library; false, with the reason, when it is not found.
bool library_flags(const std::string& bin, std::vector<std::string>& flags, std::string* why);
// A new folder for the built programs; empty when none can be made.
std::string make_scratch();
// What a built program needs beside it to start (Windows: the library's DLL).
void ready_to_run(const std::string& bin, const std::string& program);
extern const char* const kExe; // a program's file name ends so

// pkg-config's words: split at blanks, a backslash keeping the next character in one.
std::vector<std::string> words(const std::string& text);
[[noreturn]] void fail(const std::string& line); // one German line, exit status 2
int grade_class(int argc, char** argv);

} // namespace kbklasse
