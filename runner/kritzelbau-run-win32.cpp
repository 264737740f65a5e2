// kritzelbau-run on Windows: the same options, folder, summary line and exit status as on Linux
// (kritzelbau-run.cpp says what they mean), the box a Job Object (box_win32.h). Every result
// file is written here once no process of the job is left.
#include "box_win32.h"
#include "lauf.h"
#include "pngfile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include <windows.h>

namespace fs = std::filesystem;
using namespace kbrun;

namespace {

// What one pipe brings, read by a thread of its own until every writer is gone.
struct Reader {
    HANDLE pipe = nullptr;
    Capture capture;
    HANDLE thread = nullptr;

    static DWORD WINAPI run(void* self) {
        auto* r = static_cast<Reader*>(self);
        char buf[65536];
        DWORD n = 0;
        while (ReadFile(r->pipe, buf, sizeof buf, &n, nullptr) && n > 0) r->capture.take(buf, n);
        return 0;
    }
    void finish() {
        // A handle that escaped the job could keep the pipe open: its read is cancelled.
        if (WaitForSingleObject(thread, 2000) != WAIT_OBJECT_0) {
            CancelSynchronousIo(thread);
            WaitForSingleObject(thread, 1000);
        }
        CloseHandle(thread);
        CloseHandle(pipe);
    }
};

fs::path path_of(const std::string& utf8_path) { return fs::u8path(utf8_path); }

// A file of ours in the results folder, made afresh: whatever stood at its name goes first.
bool write_result(const fs::path& dir, const std::string& name, const std::string& data) {
    return write_fresh((dir / fs::u8path(name)).u8string(), data);
}

bool write_png_result(const fs::path& dir, const std::string& name, const Picture& p,
                      std::string* why) {
    const int fd = fresh_file((dir / fs::u8path(name)).u8string());
    if (fd < 0) {
        *why = "die Datei lässt sich nicht anlegen";
        return false;
    }
    return write_png(fd, p.pixels, p.width, p.height, why);
}

int report(const Outcome& o, const std::string& folder, const fs::path* results) {
    const std::string line = summary(o, folder);
    if (results) write_result(*results, "ergebnis.txt", line + "\n");
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return exit_code(o);
}

// The previous run's files, so that nothing old is taken for new.
void clear_results(const fs::path& dir) {
    std::error_code ec;
    std::vector<fs::path> old;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().u8string();
        if (name == "ende.png" || name == kb::headless::kDialogLog || name == "ausgabe.txt" ||
            name == "fehlerausgabe.txt" || name == "ergebnis.txt" || name.rfind("dialog-", 0) == 0)
            old.push_back(e.path());
    }
    for (const fs::path& p : old) fs::remove(p, ec);
}

HANDLE inheritable(HANDLE h) {
    SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return h;
}

int describe_box() {
    JobBox box;
    JobSetup s;
    s.argv = {"cmd.exe", "/c", "exit"};
    s.work = fs::temp_directory_path().u8string();
    s.memory = 1 << 30;
    s.processes = 4;
    s.cpu_seconds = 10;
    std::string why;
    const bool started = box.start(s, &why);
    auto yes = [](bool b) { return b ? "ja" : "nein"; };
    std::printf("kritzelbau-run: kasten job=%s grenzen=%s namensraeume=nein nur-lesen=nein\n",
                yes(box.facts().kill_on_close), yes(box.facts().limits));
    if (started) box.wait(5);
    return box.facts().kill_on_close ? 0 : 3;
}

} // namespace

int wmain(int argc, wchar_t** wargv) {
    const ULONGLONG started = GetTickCount64();
    // The arguments as UTF-8, whatever the console's code page.
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(utf8(wargv[i]));
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Options o;
    switch (parse_options(argc, argv.data(), o)) {
    case Parsed::Done:
        return 0;
    case Parsed::Bad:
        return 3;
    case Parsed::Box:
        return describe_box();
    case Parsed::Run:
        break;
    }
    Outcome outcome;
    // The program inherits only the handles made for it: never the runner's own, where its
    // summary goes.
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
        SetHandleInformation(GetStdHandle(which), HANDLE_FLAG_INHERIT, 0);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE in =
        CreateFileW(o.input.empty() ? L"NUL" : wide(o.input).c_str(), GENERIC_READ, FILE_SHARE_READ,
                    &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE || (!o.input.empty() && GetFileType(in) != FILE_TYPE_DISK)) {
        std::fprintf(stderr, "kritzelbau-run: die Eingabe %s lässt sich nicht lesen\n",
                     o.input.c_str());
        outcome.end = "startfehler";
        return report(outcome, "", nullptr);
    }
    std::string script;
    if (!o.script.empty()) {
        std::string why;
        if (!check_script(o.script, &why)) {
            std::fprintf(stderr, "kritzelbau-run: %s: %s\n", o.script.c_str(), why.c_str());
            outcome.end = "skriptfehler";
            return report(outcome, "", nullptr);
        }
        script = fs::absolute(path_of(o.script)).u8string();
    }
    std::error_code ec;
    const fs::path results = path_of(o.folder);
    fs::create_directories(results, ec);
    if (!fs::is_directory(results, ec)) {
        std::fprintf(stderr, "kritzelbau-run: der Ordner %s lässt sich nicht anlegen\n",
                     o.folder.c_str());
        outcome.end = "ordnerfehler";
        return report(outcome, "", nullptr);
    }
    clear_results(results);

    // The box's scratch: a working folder (current directory and HOME) and the recording.
    const fs::path scratch =
        fs::temp_directory_path(ec) /
        ("kritzelbau-run-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(started));
    const fs::path work = scratch / "arbeit", record = scratch / "aufnahme";
    if (!fs::create_directories(work, ec) || !fs::create_directories(record, ec)) {
        std::fprintf(stderr, "kritzelbau-run: kein Arbeitsordner in %s\n",
                     scratch.parent_path().u8string().c_str());
        outcome.end = "startfehler";
        return report(outcome, o.folder, &results);
    }

    JobSetup setup;
    setup.argv = o.argv;
    // It starts in its own folder: a program named by a path is found from here.
    if (setup.argv[0].find_first_of("/\\") != std::string::npos)
        setup.argv[0] = fs::absolute(path_of(setup.argv[0])).u8string();
    setup.env = program_environment(o, work.u8string(), record.u8string(), script);
    setup.work = work.u8string();
    setup.cpu_seconds = o.cpu;
    setup.memory = o.memory << 20;
    setup.processes = o.processes;
    Reader out, err;
    HANDLE out_write = nullptr, err_write = nullptr;
    CreatePipe(&out.pipe, &out_write, nullptr, 0);
    CreatePipe(&err.pipe, &err_write, nullptr, 0);
    setup.in = inheritable(in);
    setup.out = inheritable(out_write);
    setup.err = inheritable(err_write);
    out.capture.bound = err.capture.bound = static_cast<std::size_t>(o.output << 10);

    JobBox box;
    std::string why;
    const bool boxed = box.start(setup, &why);
    CloseHandle(out_write);
    CloseHandle(err_write);
    CloseHandle(in);
    out.thread = CreateThread(nullptr, 0, Reader::run, &out, 0, nullptr);
    err.thread = CreateThread(nullptr, 0, Reader::run, &err, 0, nullptr);

    bool ended = false, over_folder = false;
    FolderWatch folder(work.u8string(), o.folder_size << 20);
    JobBox::Over over = JobBox::Over::Nothing;
    for (double left = 1;
         boxed && !ended && !over_folder && over == JobBox::Over::Nothing && left > 0;) {
        left = o.limit - static_cast<double>(GetTickCount64() - started) / 1000;
        ended = box.wait(std::min(left, 0.02));
        if (!ended) over = box.over_limits();
        over_folder = !ended && folder.over();
    }
    // Past its memory or processes it is stopped; past its CPU time it has had its time.
    const bool over_memory = over == JobBox::Over::Memory,
               over_processes = over == JobBox::Over::Processes;
    // The window as the stopped program left it. One stopped inside a present is let run a
    // moment and stopped again, until the picture is whole.
    bool have_last = false;
    Picture last;
    const std::string live = record.u8string() + "/" + kb::headless::kLiveName;
    for (int attempt = 0;
         boxed && !ended && !over_memory && !over_processes && !over_folder && attempt < 200;
         ++attempt) {
        const bool stopped = box.suspend_all(true);
        kb::headless::PictureHeader h{};
        const bool read = read_picture(live, last, &h);
        if (!stopped || (!read && !fs::exists(path_of(live), ec)) || (read && h.seq % 2 == 0)) {
            have_last = read && read_window(record.u8string(), last);
            break;
        }
        box.suspend_all(false);
        Sleep(2);
    }
    // Every process it started gone, before any result is taken from what they left.
    box.kill_all();
    box.wait_gone(5);
    out.finish();
    err.finish();

    const std::uint32_t code = box.exit_code();
    if (!boxed) {
        std::fprintf(stderr, "kritzelbau-run: %s lässt sich nicht starten: %s\n", o.argv[0].c_str(),
                     why.c_str());
        outcome.end = "startfehler";
    } else if (over_memory) {
        std::fprintf(stderr,
                     "kritzelbau-run: das Programm brauchte mehr als %llu MB Speicher und wurde "
                     "beendet\n",
                     static_cast<unsigned long long>(o.memory));
        outcome.end = "absturz";
    } else if (over_folder) {
        say_over_folder(o);
        outcome.end = "absturz";
    } else if (over_processes) {
        std::fprintf(stderr,
                     "kritzelbau-run: das Programm hatte mehr als %d Prozesse und wurde beendet\n",
                     o.processes);
        outcome.end = "absturz";
    } else if (!ended || box.cpu_time_up()) {
        outcome.end = "zeitlimit";
        if (!have_last) have_last = read_window(record.u8string(), last);
    } else if (code >= 0xC0000000u) {
        outcome.end = "absturz"; // an exception ended it, such as an access violation
        std::fprintf(stderr, "kritzelbau-run: das Programm endete mit dem Fehler 0x%08lX\n",
                     static_cast<unsigned long>(code));
    } else {
        outcome.end = "normal";
        outcome.status = static_cast<int>(code);
    }
    if (outcome.end != "zeitlimit" && boxed)
        have_last = read_picture(record.u8string() + "/" + kb::headless::kLiveName, last);

    const std::string log = finish_dialogs(
        record.u8string(),
        [&results](const std::string& name, const Picture& p, std::string* w) {
            return write_png_result(results, name, p, w);
        },
        outcome);
    if (boxed) write_result(results, kb::headless::kDialogLog, log);
    if (have_last) {
        std::string png_why;
        if (write_png_result(results, "ende.png", last, &png_why))
            ++outcome.pictures;
        else
            std::fprintf(stderr, "kritzelbau-run: ende.png: %s\n", png_why.c_str());
    }
    write_result(results, "ausgabe.txt", out.capture.text());
    write_result(results, "fehlerausgabe.txt", err.capture.text());
    fs::remove_all(scratch, ec);
    return report(outcome, o.folder, &results);
}
