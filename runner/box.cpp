#include "box.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <map>
#include <poll.h>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace kbrun {
namespace {

// How long the agent may take to end the box before it is killed itself: without namespaces it
// ends the box in rounds over /proc, which take long on a loaded machine with many processes.
constexpr std::chrono::milliseconds kAgentGrace{2500};

constexpr int kNamespaces =
    CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWUTS;

void tell(int fd, News::Kind kind, int value) {
    const News n{kind, value};
    (void)!write(fd, &n, sizeof n); // one write below PIPE_BUF: whole or not at all
}

bool write_file(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// The processes below `root`, from /proc: each one's parent is in its stat line after the
// name in parentheses (which may itself hold spaces and parentheses).
std::vector<pid_t> descendants(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) {
            char* end = nullptr;
            const long pid = std::strtol(e->d_name, &end, 10);
            if (pid <= 0 || *end) continue;
            char path[64], line[512];
            std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
            const int fd = open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            const ssize_t n = read(fd, line, sizeof line - 1);
            close(fd);
            if (n <= 0) continue;
            line[n] = 0;
            const char* close_paren = std::strrchr(line, ')');
            if (!close_paren) continue;
            char state = 0;
            long ppid = 0;
            if (std::sscanf(close_paren + 1, " %c %ld", &state, &ppid) == 2)
                children.emplace(static_cast<pid_t>(ppid), static_cast<pid_t>(pid));
        }
        closedir(d);
    }
    std::vector<pid_t> out;
    std::vector<pid_t> todo{root};
    while (!todo.empty()) {
        const pid_t p = todo.back();
        todo.pop_back();
        const auto range = children.equal_range(p);
        for (auto it = range.first; it != range.second; ++it) {
            out.push_back(it->second);
            todo.push_back(it->second);
        }
    }
    return out;
}

void pause_ms(long ms) {
    const timespec t{ms / 1000, (ms % 1000) * 1'000'000};
    nanosleep(&t, nullptr);
}

// Signals every process of the box. In a PID namespace its PID 1 reaches them all at once;
// without one, the agent is their child subreaper, so each is found below it, also one that
// called setsid or whose parent is gone; a round that finds one more goes again.
void signal_all(bool ns, int sig) {
    if (ns) {
        kill(-1, sig);
        return;
    }
    std::set<pid_t> sent;
    for (int round = 0; round < 1000; ++round) {
        bool more = false;
        for (pid_t p : descendants(getpid()))
            if (sent.insert(p).second) {
                kill(p, sig);
                more = true;
            }
        if (!more) return;
    }
}

// Kills every process of the box and reaps them; the agent's last act.
[[noreturn]] void end_all(bool ns) {
    if (!ns) {
        // Stopped first, so that none forks while the others are killed.
        signal_all(false, SIGSTOP);
        for (int round = 0; round < 10000; ++round) {
            signal_all(false, SIGKILL);
            while (waitpid(-1, nullptr, WNOHANG) > 0) {
            }
            if (waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD) break;
            pause_ms(1);
        }
    }
    // PID 1 leaving takes every process of its namespace with it, and its parent hears of its
    // end only once they are all gone.
    _exit(0);
}

// Remounts every file system read-only but the box's own folders, which are bound onto
// themselves first so that they stay writable. True when the root's remount held.
bool read_only_but(const std::vector<std::string>& writable) {
    for (const std::string& w : writable)
        if (mount(w.c_str(), w.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) return false;
    std::FILE* f = std::fopen("/proc/self/mountinfo", "re");
    if (!f) return false;
    bool root = false;
    char line[4096];
    std::vector<std::pair<std::string, unsigned long>> points;
    while (std::fgets(line, sizeof line, f)) {
        // id parent major:minor root mount-point options ...
        char point[4096], options[1024];
        if (std::sscanf(line, "%*s %*s %*s %*s %4095s %1023s", point, options) != 2) continue;
        std::string p;
        for (const char* c = point; *c; ++c) {
            if (c[0] == '\\' && c[1] >= '0' && c[1] <= '3' && c[2] && c[3]) {
                p += static_cast<char>((c[1] - '0') * 64 + (c[2] - '0') * 8 + (c[3] - '0'));
                c += 3;
            } else {
                p += *c;
            }
        }
        unsigned long flags = MS_REMOUNT | MS_BIND | MS_RDONLY;
        // A mount's locked flags must be given again, or the remount is refused.
        std::string o = std::string(",") + options + ",";
        if (o.find(",nosuid,") != std::string::npos) flags |= MS_NOSUID;
        if (o.find(",nodev,") != std::string::npos) flags |= MS_NODEV;
        if (o.find(",noexec,") != std::string::npos) flags |= MS_NOEXEC;
        if (o.find(",noatime,") != std::string::npos) flags |= MS_NOATIME;
        if (o.find(",nodiratime,") != std::string::npos) flags |= MS_NODIRATIME;
        if (o.find(",relatime,") != std::string::npos) flags |= MS_RELATIME;
        points.emplace_back(p, flags);
    }
    std::fclose(f);
    for (const auto& [p, flags] : points) {
        bool own = false;
        for (const std::string& w : writable) own = own || p == w || p.rfind(w + "/", 0) == 0;
        if (own || p == "/proc" || p.rfind("/proc/", 0) == 0) continue;
        const bool done = mount(nullptr, p.c_str(), nullptr, flags, nullptr) == 0;
        if (p == "/") root = done;
    }
    return root;
}

#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif

// Without namespaces, Landlock (Linux 5.13 on, unprivileged): the caller and all it starts may
// write only below `writable` (and to devices such as /dev/null), and, being in a domain of
// their own, reach no process outside it through /proc: not the standard output of the shell
// that started the runner. True when it holds.
bool confine_writes(const std::vector<std::string>& writable) {
    const long abi =
        syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) return false;
    std::uint64_t rights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                           LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                           LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                           LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                           LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (abi >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3) rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
    landlock_ruleset_attr attr{};
    attr.handled_access_fs = rights;
    const int ruleset =
        static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    if (ruleset < 0) return false;
    bool ok = true;
    auto allow = [&](const std::string& path, std::uint64_t what) {
        landlock_path_beneath_attr rule{};
        rule.allowed_access = what;
        rule.parent_fd = open(path.c_str(), O_PATH | O_CLOEXEC);
        ok = ok && rule.parent_fd >= 0 &&
             syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0;
        if (rule.parent_fd >= 0) close(rule.parent_fd);
    };
    for (const std::string& w : writable) allow(w, rights);
    allow("/dev", LANDLOCK_ACCESS_FS_WRITE_FILE | (abi >= 3 ? LANDLOCK_ACCESS_FS_TRUNCATE : 0));
    ok = ok && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    close(ruleset);
    return ok;
}

struct Prepared {
    std::vector<char*> argv, envp;
};

// The program itself, in the agent's child: limits, standard streams, folder, no privileges.
[[noreturn]] void program(const BoxSetup& s, const Prepared& p, int news, bool ns) {
    setsid(); // no controlling terminal: /dev/tty is not the teacher's
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    auto limit = [](int resource, std::uint64_t value) {
        if (value == 0) return;
        const rlimit r{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
        setrlimit(resource, &r);
    };
    if (s.cpu_seconds > 0) {
        // SIGXCPU at the limit, SIGKILL a second later for a program that catches it.
        const rlim_t soft = static_cast<rlim_t>(s.cpu_seconds + 0.999);
        const rlimit r{soft, soft + 1};
        setrlimit(RLIMIT_CPU, &r);
    }
    // Memory it can write, not address space it reserves: Wine reserves gigabytes it never
    // touches, and a program's threads reserve their arenas.
    limit(RLIMIT_DATA, s.memory);
    limit(RLIMIT_FSIZE, s.file_size);
    // Counted per user namespace; outside one it would count every process of the teacher's.
    if (ns) limit(RLIMIT_NPROC, s.processes > 0 ? static_cast<std::uint64_t>(s.processes) : 0);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (dup2(s.in, 0) < 0 || dup2(s.out, 1) < 0 || dup2(s.err, 2) < 0 ||
        chdir(s.work.c_str()) != 0) {
        tell(news, News::ExecFailed, errno);
        _exit(127);
    }
    // A root's program in the user namespace would be root there: no capability survives exec.
    for (int cap = 0; cap < 64; ++cap) prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    // Nothing of the runner's or the agent's reaches the program but its three streams.
    syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) std::signal(sig, SIG_DFL);
    execvpe(p.argv[0], p.argv.data(), p.envp.data());
    tell(news, News::ExecFailed, errno);
    _exit(127);
}

// The agent: PID 1 of the box's namespaces, or, without them, the child subreaper of the
// program. It starts the program, reports its end, and kills all that is left.
[[noreturn]] void run_agent(const BoxSetup& s, const Prepared& p, int control, int news, bool ns,
                            uid_t uid, gid_t gid) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    pollfd alive{control, POLLIN, 0};
    if (poll(&alive, 1, 0) == 1 && (alive.revents & POLLHUP)) _exit(1); // the runner is gone
    int facts = 0;
    if (ns) {
        facts |= 1;
        const bool mapped = write_file("/proc/self/setgroups", "deny") &&
                            write_file("/proc/self/uid_map",
                                       std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
                            write_file("/proc/self/gid_map",
                                       std::to_string(gid) + " " + std::to_string(gid) + " 1");
        if (!mapped) {
            tell(news, News::ExecFailed, errno);
            _exit(127);
        }
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        if (read_only_but(s.writable)) facts |= 2;
        if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0)
            facts |= 4;
    } else {
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        if (confine_writes(s.writable)) facts |= 2;
    }
    // Its pipes are not the program's to open through /proc.
    prctl(PR_SET_DUMPABLE, 0);
    tell(news, News::Facts, facts);
    char go = 0;
    if (read(control, &go, 1) != 1 || go != 'G') _exit(1);

    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, nullptr);
    const int sigfd = signalfd(-1, &chld, SFD_CLOEXEC | SFD_NONBLOCK);
    const pid_t pid = fork();
    if (pid < 0) {
        tell(news, News::ExecFailed, errno);
        _exit(127);
    }
    if (pid == 0) program(s, p, news, ns);
    tell(news, News::Started, 0);
    auto ended = [&](int status) {
        tell(news, News::Ended, status);
        end_all(ns);
    };
    for (;;) {
        pollfd fds[2] = {{control, POLLIN, 0}, {sigfd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) end_all(ns);
        if (fds[1].revents) {
            signalfd_siginfo info;
            while (read(sigfd, &info, sizeof info) > 0) {
            }
            int status = 0;
            pid_t w;
            while ((w = waitpid(-1, &status, WNOHANG)) > 0)
                if (w == pid) ended(status);
        }
        if (fds[0].revents) {
            char c = 0;
            if (read(control, &c, 1) != 1 || c == 'K') end_all(ns);
            if (c == 'F') {
                signal_all(ns, SIGSTOP);
                int status = 0;
                if (waitpid(pid, &status, WUNTRACED) == pid && !WIFSTOPPED(status)) ended(status);
                tell(news, News::Frozen, 0);
            } else if (c == 'T') {
                signal_all(ns, SIGCONT);
            }
        }
    }
}

} // namespace

Box::~Box() {
    if (agent_ > 0) {
        kill_all();
        wait_gone(5);
    }
    if (control_ >= 0) close(control_);
    if (news_ >= 0) close(news_);
}

bool Box::start(const BoxSetup& s, std::string* why) { return start_box(s, why, false); }

bool Box::start_plain(const BoxSetup& s, std::string* why) { return start_box(s, why, true); }

bool Box::start_box(const BoxSetup& s, std::string* why, bool without_namespaces) {
    Prepared p;
    for (const std::string& a : s.argv) p.argv.push_back(const_cast<char*>(a.c_str()));
    p.argv.push_back(nullptr);
    for (const std::string& e : s.env) p.envp.push_back(const_cast<char*>(e.c_str()));
    p.envp.push_back(nullptr);
    int control[2], news[2];
    if (pipe2(control, O_CLOEXEC) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    if (pipe2(news, O_CLOEXEC) != 0) {
        *why = std::strerror(errno);
        close(control[0]), close(control[1]);
        return false;
    }
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    // A raw clone: the C library's clone wants a stack, and fork cannot make a PID namespace
    // whose PID 1 is the child itself.
    long pid = without_namespaces
                   ? -1
                   : syscall(SYS_clone, kNamespaces | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
    const bool ns = pid >= 0 && !without_namespaces;
    if (pid < 0) pid = fork();
    if (pid < 0) {
        *why = std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        close(control[1]);
        close(news[0]);
        run_agent(s, p, control[0], news[1], ns, uid, gid);
    }
    close(control[0]);
    close(news[1]);
    agent_ = static_cast<pid_t>(pid);
    control_ = control[1];
    news_ = news[0];
    News n{};
    if (!read_news(n) || n.kind != News::Facts) {
        *why = n.kind == News::ExecFailed ? std::strerror(n.value) : "der Kasten startet nicht";
        kill_all();
        wait_gone(5);
        close(news_);
        news_ = -1;
        // A system that makes the namespaces but grants nothing in them (AppArmor's restriction
        // of unprivileged user namespaces): the box without them.
        if (ns) return start_plain(s, why);
        return false;
    }
    facts_.namespaces = n.value & 1;
    facts_.read_only = n.value & 2;
    facts_.own_proc = n.value & 4;
    // The runner's own files (its standard output among them) are not the program's to open
    // through /proc/PID/fd; set only now, since the agent needed /proc/self for its maps.
    prctl(PR_SET_DUMPABLE, 0);
    send('G');
    return true;
}

bool Box::read_news(News& n) {
    for (;;) {
        const ssize_t got = read(news_, &n, sizeof n);
        if (got == sizeof n) return true;
        if (got < 0 && errno == EINTR) continue;
        return false;
    }
}

void Box::send(char c) {
    if (control_ >= 0) (void)!write(control_, &c, 1);
}

void Box::freeze() { send('F'); }
void Box::thaw() { send('T'); }

void Box::kill_all() {
    kill_sent_ = std::chrono::steady_clock::now();
    send('K');
    if (control_ >= 0) close(control_);
    control_ = -1;
}

bool Box::wait_gone(double seconds) {
    if (agent_ <= 0) return true;
    const int steps = static_cast<int>(seconds * 1000);
    for (int i = 0; i <= steps; ++i) {
        int status = 0;
        const pid_t w = waitpid(agent_, &status, WNOHANG);
        if (w == agent_ || (w < 0 && errno == ECHILD)) {
            agent_ = -1;
            return true;
        }
        if (kill_sent_ != std::chrono::steady_clock::time_point{} &&
            std::chrono::steady_clock::now() - kill_sent_ >= kAgentGrace)
            kill(agent_, SIGKILL); // an agent that does not answer
        pause_ms(1);
    }
    return false;
}

} // namespace kbrun
