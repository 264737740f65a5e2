// The box a pupil's program runs in (Windows): a Job Object that kills every process in it when
// it closes (also when the runner is killed), with limits on each process's memory, on the
// number of processes and on the job's CPU time. Its processes can break away from it only
// if it allowed them, which it does not. The file system and the network are not confined.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kbrun {

struct JobSetup {
    std::vector<std::string> argv;                      // UTF-8; argv[0] a path or a name on PATH
    std::vector<std::string> env;                       // "NAME=value", UTF-8: all the program sees
    std::string work;                                   // its current directory
    void *in = nullptr, *out = nullptr, *err = nullptr; // inheritable handles
    double cpu_seconds = 0;                             // user time of the whole job; 0: no limit
    std::uint64_t memory = 0; // committed memory per process, bytes; 0: no limit
    int processes = 0;        // at once; 0: no limit
};

// Which limits the system took (Wine takes some and ignores others).
struct JobFacts {
    bool kill_on_close = false;
    bool limits = false;
};

class JobBox {
  public:
    JobBox();
    ~JobBox(); // closes the job: whatever still runs in it is killed
    JobBox(const JobBox&) = delete;
    JobBox& operator=(const JobBox&) = delete;
    // Starts the program inside the job; false, with the reason, when it cannot.
    bool start(const JobSetup& s, std::string* why);
    // Waits for the program itself to end; true when it has.
    bool wait(double seconds);
    std::uint32_t exit_code() const;
    bool cpu_time_up() const; // the job's CPU time ran out
    // The limits again, for systems that take them but do not hold them (Wine): checked by the
    // runner as it waits. Which the job is past now; the CPU time counts ended processes too.
    enum class Over { Nothing, Memory, Processes, CpuTime };
    Over over_limits();
    // Every process of the job stopped (or let run again); false when the system cannot.
    bool suspend_all(bool suspend);
    void kill_all();
    // Waits until no process is left in the job; true when none is.
    bool wait_gone(double seconds);
    const JobFacts& facts() const { return facts_; }

  private:
    void* job_ = nullptr;
    void* process_ = nullptr;
    std::uint64_t memory_ = 0;
    int processes_ = 0;
    std::uint64_t cpu_limit_ = 0, cpu_used_ = 0; // user time, 100 ns
    std::map<std::uint32_t, std::uint64_t> cpu_; // each process's, as last seen
    JobFacts facts_;
};

// The Windows command line of `argv`, each argument quoted as the C library splits it again.
std::wstring command_line(const std::vector<std::string>& argv);
std::wstring wide(const std::string& utf8);
std::string utf8(const std::wstring& w);

} // namespace kbrun
