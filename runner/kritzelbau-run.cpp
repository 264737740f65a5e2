// kritzelbau-run: runs a pupil's program, as built, without any display. The program runs on
// the library's headless door, fed from a script of mouse and key steps; every dialog it shows
// is answered and logged, and the window's picture is saved as PNG at each dialog and at the
// end. A program past its time limit is stopped, with a picture of where it stood. It runs in a
// box (box.h), and every result file is written here, by the runner, once the program and all
// it started are gone. One summary line on stdout, and the exit status from it:
//
//   kritzelbau-run: ende=normal status=0 dialoge=1 bilder=2 ordner=haus-ergebnis
//
//   ende=normal       the program ended by itself (exit 0: with status 0, else exit 1)
//   ende=fehler       it ended after an error dialog, such as a pen before the window (exit 1)
//   ende=absturz      a signal ended it, given as signal=N (exit 1)
//   ende=zeitlimit    it ran past the time limit and was stopped (exit 2)
//   ende=skriptfehler / startfehler / ordnerfehler: nothing ran (exit 3)
#include "box.h"
#include "lauf.h"
#include "picture.h"
#include "pngfile.h"
#include "script.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <getopt.h>
#include <locale.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using kb::headless::PictureHeader;

using namespace kbrun;

namespace {

int report(const Outcome& o, const std::string& folder, int results) {
    const std::string line = summary(o, folder);
    if (results >= 0) write_fresh(results, "ergebnis.txt", line + "\n");
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return exit_code(o);
}

// The picture as PNG, made once for each different picture: a dialog's is often the end's.
bool write_png_result(int dir, const std::string& name, const Picture& p, std::string* why) {
    static Picture made;
    static std::string made_name;
    if (!made_name.empty() && made.width == p.width && made.height == p.height &&
        made.pixels == p.pixels) {
        std::uint64_t size = 0;
        const int fd = openat(dir, made_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            size = static_cast<std::uint64_t>(st.st_size);
            std::string bytes(size, '\0');
            const bool read = read_all(fd, bytes.data(), bytes.size(), 0);
            close(fd);
            if (read && write_fresh(dir, name, bytes)) return true;
        } else if (fd >= 0) {
            close(fd);
        }
    }
    const int fd = fresh_file(dir, name);
    if (fd < 0) {
        *why = "die Datei lässt sich nicht anlegen";
        return false;
    }
    if (!kbrun::write_png(fd, p.pixels, p.width, p.height, why)) return false;
    made = p;
    made_name = name;
    return true;
}

// The previous run's files, so that nothing old is taken for new.
void clear_results(int dir) {
    const int copy = dup(dir);
    DIR* d = copy >= 0 ? fdopendir(copy) : nullptr;
    if (!d) return;
    std::vector<std::string> old;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "ende.png" || name == kb::headless::kDialogLog || name == "ausgabe.txt" ||
            name == "fehlerausgabe.txt" || name == "ergebnis.txt" || name.rfind("dialog-", 0) == 0)
            old.push_back(name);
    }
    closedir(d);
    for (const std::string& name : old) unlinkat(dir, name.c_str(), 0);
}

// The box's scratch folder, whatever the program left in it: no link is followed, and a
// folder it made unreadable is opened up first.
void remove_tree(int parent, const char* name) {
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        fchmod(fd, 0700);
        const int copy = dup(fd);
        if (DIR* d = copy >= 0 ? fdopendir(copy) : nullptr) {
            std::vector<std::string> names;
            while (dirent* e = readdir(d))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                    names.push_back(e->d_name);
            closedir(d);
            for (const std::string& n : names)
                if (unlinkat(fd, n.c_str(), 0) != 0) remove_tree(fd, n.c_str());
        }
        close(fd);
    } else {
        fchmodat(parent, name, 0700, 0);
    }
    unlinkat(parent, name, AT_REMOVEDIR);
}

volatile sig_atomic_t g_interrupted = 0;
void note_interrupt(int sig) { g_interrupted = sig; }

double seconds_since(const timespec& start) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start.tv_sec) +
           static_cast<double>(now.tv_nsec - start.tv_nsec) * 1e-9;
}

// What the box holds here: a box around `true`, and what the system let it do.
int describe_box() {
    kbrun::BoxSetup s;
    s.argv = {"true"};
    s.env = {"PATH=/usr/bin:/bin"};
    s.work = "/";
    s.in = s.out = s.err = open("/dev/null", O_RDWR | O_CLOEXEC);
    kbrun::Box box;
    std::string why;
    if (!box.start(s, &why)) {
        std::fprintf(stderr, "kritzelbau-run: der Kasten startet nicht: %s\n", why.c_str());
        return 3;
    }
    const kbrun::BoxFacts f = box.facts();
    auto yes = [](bool b) { return b ? "ja" : "nein"; };
    std::printf("kritzelbau-run: kasten namensraeume=%s nur-lesen=%s eigenes-proc=%s\n",
                yes(f.namespaces), yes(f.read_only), yes(f.own_proc));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    timespec started;
    clock_gettime(CLOCK_MONOTONIC, &started);
    Options o;
    switch (parse_options(argc, argv, o)) {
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
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (!o.input.empty()) {
        close(in);
        in = open(o.input.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st;
        if (in < 0 || fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "kritzelbau-run: die Eingabe %s lässt sich nicht lesen: %s\n",
                         o.input.c_str(), std::strerror(in < 0 ? errno : EISDIR));
            outcome.end = "startfehler";
            return report(outcome, "", -1);
        }
        fcntl(in, F_SETFL, 0);
    }
    if (const locale_t l = newlocale(LC_NUMERIC_MASK, o.locale.c_str(), locale_t{}))
        freelocale(l);
    else
        std::fprintf(stderr,
                     "kritzelbau-run: das Gebietsschema %s fehlt auf diesem Rechner; das "
                     "Programm schreibt Zahlen mit Punkt\n",
                     o.locale.c_str());
    std::string script;
    if (!o.script.empty()) {
        std::string why;
        if (!check_script(o.script, &why)) {
            std::fprintf(stderr, "kritzelbau-run: %s: %s\n", o.script.c_str(), why.c_str());
            outcome.end = "skriptfehler";
            return report(outcome, "", -1);
        }
        script = fs::absolute(o.script).string();
    }
    std::error_code ec;
    fs::create_directories(o.folder, ec);
    const int results = open(o.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (results < 0) {
        std::fprintf(stderr, "kritzelbau-run: der Ordner %s lässt sich nicht anlegen\n",
                     o.folder.c_str());
        outcome.end = "ordnerfehler";
        return report(outcome, "", -1);
    }
    clear_results(results);

    // The box's scratch: a working folder (current directory and HOME) and the recording.
    std::string tmp = environment_value("TMPDIR");
    if (tmp.empty() || !fs::is_directory(tmp, ec)) tmp = "/tmp";
    std::string scratch = tmp + "/kritzelbau-run-XXXXXX";
    if (!mkdtemp(scratch.data()) || mkdir((scratch + "/arbeit").c_str(), 0700) != 0 ||
        mkdir((scratch + "/aufnahme").c_str(), 0700) != 0) {
        std::fprintf(stderr, "kritzelbau-run: kein Arbeitsordner in %s: %s\n", tmp.c_str(),
                     std::strerror(errno));
        outcome.end = "startfehler";
        return report(outcome, o.folder, results);
    }
    scratch = fs::canonical(scratch, ec).string();
    const std::string work = scratch + "/arbeit", record = scratch + "/aufnahme";

    kbrun::BoxSetup setup;
    for (const std::string& a : o.argv) setup.argv.push_back(a);
    // It starts in its own folder: a program named by a path is found from here.
    if (setup.argv[0].find('/') != std::string::npos)
        setup.argv[0] = fs::absolute(setup.argv[0]).string();
    setup.env = program_environment(o, work, record, script);
    setup.work = work;
    setup.writable = {work, record};
    // Wine keeps its prefix and its server's socket folder: a Windows program runs as under it.
    if (const std::string prefix = environment_value("WINEPREFIX");
        !prefix.empty() && fs::is_directory(prefix, ec))
        setup.writable.push_back(fs::canonical(prefix, ec).string());
    if (const std::string server = "/tmp/.wine-" + std::to_string(geteuid());
        fs::is_directory(server, ec))
        setup.writable.push_back(server);
    setup.cpu_seconds = o.cpu;
    setup.memory = o.memory << 20;
    setup.file_size = o.file_size << 20;
    setup.processes = o.processes;
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        outcome.end = "startfehler";
        return report(outcome, o.folder, results);
    }
    setup.in = in;
    setup.out = out_pipe[1];
    setup.err = err_pipe[1];
    Capture out, err;
    out.bound = err.bound = static_cast<std::size_t>(o.output << 10);
    out.fd = out_pipe[0];
    err.fd = err_pipe[0];

    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, note_interrupt);
    std::signal(SIGPIPE, SIG_IGN);
    kbrun::Box box;
    std::string why;
    const bool boxed = box.start(setup, &why);
    if (boxed && !box.facts().namespaces)
        std::fprintf(stderr,
                     "kritzelbau-run: dieses System erlaubt keine Namensräume: das Programm hat "
                     "Netz,%s und was es startet, überlebt einen abgebrochenen Lauf\n",
                     box.facts().read_only ? "" : " kann außerhalb seines Ordners schreiben,");
    close(out_pipe[1]);
    close(err_pipe[1]);
    close(in);
    fcntl(out.fd, F_SETFL, O_NONBLOCK);
    fcntl(err.fd, F_SETFL, O_NONBLOCK);

    bool ended = false, exec_failed = false, timed_out = false, over_folder = false;
    kbrun::FolderWatch folder(work, o.folder_size << 20);
    int wait_status = 0, exec_errno = 0;
    Picture last;
    bool have_last = false;
    if (!boxed) {
        exec_failed = true;
        exec_errno = 0;
    }
    // Until the program ends or its time is up, its output is read as it comes.
    while (boxed && !ended) {
        const double left = o.limit - seconds_since(started);
        if (left <= 0 || g_interrupted) break;
        pollfd fds[3] = {{box.news_fd(), POLLIN, 0}, {out.fd, POLLIN, 0}, {err.fd, POLLIN, 0}};
        // Woken every 20 ms for the working folder's bound.
        poll(fds, 3, static_cast<int>(std::min(left * 1000 + 1, o.folder_size ? 20.0 : 100.0)));
        if (folder.over()) {
            over_folder = true;
            break;
        }
        if (fds[1].revents) out.drain();
        if (fds[2].revents) err.drain();
        if (fds[0].revents) {
            kbrun::News n{};
            if (!box.read_news(n)) break;
            if (n.kind == kbrun::News::ExecFailed) exec_failed = true, exec_errno = n.value;
            if (n.kind == kbrun::News::Ended) ended = true, wait_status = n.value;
        }
    }
    const std::string live = record + "/" + kb::headless::kLiveName;
    if (boxed && !ended && !g_interrupted && !over_folder) {
        // The window as the stopped program left it. One stopped inside a present is let run
        // a moment and stopped again, until the picture is whole.
        timed_out = true;
        for (int attempt = 0; attempt < 200 && !ended; ++attempt) {
            box.freeze();
            kbrun::News n{};
            pollfd f{box.news_fd(), POLLIN, 0};
            bool frozen = false;
            while (!frozen && !ended && poll(&f, 1, 2000) == 1 && box.read_news(n)) {
                if (n.kind == kbrun::News::Frozen) frozen = true;
                if (n.kind == kbrun::News::Ended) ended = true, wait_status = n.value;
            }
            if (!frozen) break;
            PictureHeader h{};
            const bool read = read_picture(live, last, &h);
            if (!read && access(live.c_str(), F_OK) != 0) break; // it never opened a window
            if (read && h.seq % 2 == 0) {
                have_last = read_window(record, last);
                break;
            }
            box.thaw();
            const timespec pause{0, 2'000'000};
            nanosleep(&pause, nullptr);
            out.drain();
            err.drain();
        }
        timed_out = !ended;
    }
    // Every process it started gone, before any result is taken from what they left.
    box.kill_all();
    for (int i = 0; i < 50 && !box.wait_gone(0.1); ++i) {
        out.drain();
        err.drain();
    }
    for (Capture* c : {&out, &err}) {
        fcntl(c->fd, F_SETFL, 0);
        pollfd f{c->fd, POLLIN, 0};
        while (c->fd >= 0 && poll(&f, 1, 1000) == 1) c->drain();
        if (c->fd >= 0) close(c->fd);
    }
    if (g_interrupted) {
        remove_tree(AT_FDCWD, scratch.c_str());
        std::signal(g_interrupted, SIG_DFL);
        raise(g_interrupted);
    }

    if (timed_out) {
        outcome.end = "zeitlimit";
    } else if (over_folder) {
        say_over_folder(o);
        outcome.end = "absturz";
    } else if (exec_failed) {
        std::fprintf(stderr, "kritzelbau-run: %s lässt sich nicht starten: %s\n", o.argv[0].c_str(),
                     exec_errno ? std::strerror(exec_errno) : why.c_str());
        outcome.end = "startfehler";
    } else if (WIFEXITED(wait_status)) {
        outcome.end = "normal";
        outcome.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGXCPU) {
        outcome.end = "zeitlimit"; // its CPU time was up
    } else {
        outcome.end = "absturz";
        outcome.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
    }
    if (!timed_out && !exec_failed) have_last = read_picture(live, last);

    const std::string log = finish_dialogs(
        record,
        [results](const std::string& name, const Picture& p, std::string* why) {
            return write_png_result(results, name, p, why);
        },
        outcome);
    if (!exec_failed) write_fresh(results, kb::headless::kDialogLog, log);
    if (have_last) {
        std::string png_why;
        if (write_png_result(results, "ende.png", last, &png_why))
            ++outcome.pictures;
        else
            std::fprintf(stderr, "kritzelbau-run: ende.png: %s\n", png_why.c_str());
    }
    write_fresh(results, "ausgabe.txt", out.text());
    write_fresh(results, "fehlerausgabe.txt", err.text());
    remove_tree(AT_FDCWD, scratch.c_str());
    return report(outcome, o.folder, results);
}
