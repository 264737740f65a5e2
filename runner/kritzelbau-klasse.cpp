// kritzelbau-klasse: grades a class at once. Each submission (a folder of .cpp files, or one
// .cpp file, named after the pupil) is built against the installed library, run through
// kritzelbau-run with the same script, and compared with the model solution's final picture;
// the results are a folder per pupil, ergebnis.csv and a gallery (index.html). Last line on
// stdout, and the exit status:
//
//   kritzelbau-klasse: abgaben=30 gebaut=29 normal=27 gleich=20 ordner=ergebnis
//
//   0  every program built and ended normally with status 0
//   1  some did not build or ended otherwise
//   2  nothing was graded: a bad option, folder, script or model solution
//
// This file holds what Linux does its own way (klasse.h); klasse.cpp the grading itself.
#include "klasse.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace kbklasse {

const char* const kExe = "";

// In a process group of its own, so that the time limit kills what it started too.
Ran run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const std::string& out_path, double limit, std::string* out) {
    Ran r;
    std::vector<char*> a, e;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    int pipe_fds[2] = {-1, -1};
    if (out && pipe2(pipe_fds, O_CLOEXEC) != 0) return r;
    // Made afresh, never through a link or into a FIFO a pupil's program left there.
    const int create =
        out_path == "/dev/null" ? O_WRONLY : O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
    if (out_path != "/dev/null") unlink(out_path.c_str());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out) {
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, out_path.c_str(), create, 0644);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), create, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, a[0], &actions, &attr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (out) close(pipe_fds[1]);
    if (spawned != 0) {
        if (out) close(pipe_fds[0]);
        return r;
    }
    r.started = true;
    if (out) fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
    // Woken by its end or its output at once; without pidfds, every 5 ms.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    int status = 0;
    for (;;) {
        if (out) {
            char buf[4096];
            ssize_t n;
            while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0)
                if (out->size() < (1 << 16)) out->append(buf, static_cast<std::size_t>(n));
        }
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (took > limit && !r.timed_out) {
            r.timed_out = true;
            kill(-pid, SIGKILL);
        }
        pollfd fds[2] = {{pidfd, POLLIN, 0}, {out ? pipe_fds[0] : -1, POLLIN, 0}};
        if (pidfd < 0 ||
            poll(fds, 2, static_cast<int>(std::min(100.0, (limit - took) * 1000 + 1))) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (pidfd >= 0) close(pidfd);
    kill(-pid, SIGKILL); // whatever it left in its group
    if (out) {
        char buf[4096];
        ssize_t n;
        while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0)
            if (out->size() < (1 << 16)) out->append(buf, static_cast<std::size_t>(n));
        close(pipe_fds[0]);
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string own_folder() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    return fs::path(std::string(buf, static_cast<std::size_t>(n))).parent_path().string();
}

std::vector<std::string> own_environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    return env;
}

// From the kritzelbau.pc beside this program's install, through pkg-config.
bool library_flags(const std::string& bin, std::vector<std::string>& flags, std::string* why) {
    const std::string pc = (fs::path(bin).parent_path() / KB_LIBDIR / "pkgconfig").string();
    std::vector<std::string> env;
    std::string path = pc;
    if (const char* p = std::getenv("PKG_CONFIG_PATH"); p && *p) path += std::string(":") + p;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "PKG_CONFIG_PATH=", 16) != 0) env.push_back(*e);
    env.push_back("PKG_CONFIG_PATH=" + path);
    std::string out;
    const Ran r =
        run_program({"pkg-config", "--cflags", "--libs", "kritzelbau"}, env, "/dev/null", 30, &out);
    if (!r.started || r.status != 0) {
        *why = "pkg-config kritzelbau, gesucht auch in " + pc;
        return false;
    }
    flags = words(out);
    return true;
}

// In TMPDIR where that is a folder, else in /tmp.
std::string make_scratch() {
    std::error_code ec;
    const char* tmpdir = std::getenv("TMPDIR");
    std::string scratch =
        (tmpdir && *tmpdir && fs::is_directory(tmpdir, ec) ? std::string(tmpdir)
                                                           : std::string("/tmp")) +
        "/kritzelbau-klasse-XXXXXX";
    return mkdtemp(scratch.data()) ? scratch : std::string();
}

void ready_to_run(const std::string&, const std::string&) {} // the run path finds the library

} // namespace kbklasse

int main(int argc, char** argv) { return kbklasse::grade_class(argc, argv); }
