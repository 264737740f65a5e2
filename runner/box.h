// The box a pupil's program runs in (Linux): limits on CPU time, memory, file size and
// processes, a working folder of its own as current directory and HOME, and at the end every
// process it started gone. Where the system lets an unprivileged process make namespaces, the
// program also runs as PID 2 of a PID namespace of its own (so no descendant outlives it or a
// killed runner), without network, and with every file system read-only but the folders it is
// given.
//
//   runner ──control──▶ agent (PID 1 of the box) ──fork──▶ program
//          ◀──news─────        kills everything when the program ends or the runner goes
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kbrun {

struct BoxSetup {
    std::vector<std::string> argv;     // the program (a path with '/' or a name on PATH) and args
    std::vector<std::string> env;      // "NAME=value": all the program sees
    std::string work;                  // current directory and HOME
    std::vector<std::string> writable; // the only folders it may write, where the system allows
    int in = -1, out = -1, err = -1;   // its standard input, output and error
    double cpu_seconds = 0;            // 0: no limit
    std::uint64_t memory = 0;          // writable memory (RLIMIT_DATA), bytes; 0: no limit
    std::uint64_t file_size = 0;       // per file written, bytes; 0: no limit
    int processes = 0;                 // 0: no limit
};

// What the system let the box do.
struct BoxFacts {
    bool namespaces = false; // user, PID, mount and network namespace of its own
    bool read_only = false;  // nothing written but `writable` (read-only mounts, or Landlock)
    bool own_proc = false;   // a /proc that shows the box's processes only
};

// What the agent tells the runner, one message each.
struct News {
    enum Kind : std::int32_t { Started = 1, ExecFailed, Ended, Frozen, Facts } kind;
    std::int32_t value; // errno, wait status, or the facts as bits
};

class Box {
  public:
    ~Box();
    // Starts the agent and through it the program; false, with the reason, when it cannot.
    bool start(const BoxSetup& s, std::string* why);
    int news_fd() const { return news_; } // readable when News has come
    bool read_news(News& n);              // false at the end of the news (the agent is gone)
    void freeze();                        // every process of the box stopped; News Frozen
    void thaw();
    void kill_all(); // every process of the box killed; the agent ends
    // Waits until the agent and every process of the box are gone; true when they are. An agent
    // still there kAgentGrace after kill_all is killed (not sooner: killed while it ends the box,
    // it leaves the rest of the box running), however the wait is cut into calls.
    bool wait_gone(double seconds);
    const BoxFacts& facts() const { return facts_; }
    pid_t agent() const { return agent_; }

  private:
    bool start_plain(const BoxSetup& s, std::string* why);
    bool start_box(const BoxSetup& s, std::string* why, bool without_namespaces);
    void send(char c);
    pid_t agent_ = -1;
    int control_ = -1, news_ = -1;
    std::chrono::steady_clock::time_point kill_sent_{}; // kill_all's last
    BoxFacts facts_;
};

} // namespace kbrun
