// Loaded into kritzelbau-run (LD_PRELOAD) by its test: a system that makes user namespaces but
// grants nothing in them, as Ubuntu's AppArmor rule for unprivileged ones does, so that writing
// a new namespace's uid_map is refused (EPERM). Each refusal appends a line to the file that
// KB_OHNE_UID_MAP_SPUR names, so the test knows the box met it. Every other open is the C
// library's.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Open = int (*)(const char*, int, ...);

int refused_or(Open real, const char* path, int flags, mode_t mode) {
    if (path && std::strcmp(path, "/proc/self/uid_map") == 0 && (flags & O_ACCMODE) != O_RDONLY) {
        if (const char* trace = std::getenv("KB_OHNE_UID_MAP_SPUR")) {
            const int fd = real(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (fd >= 0) (void)!write(fd, "verweigert\n", 11), close(fd);
        }
        errno = EPERM;
        return -1;
    }
    return real(path, flags, mode);
}

mode_t mode_of(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

} // namespace

extern "C" int open(const char* path, int flags, ...) {
    static const auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    return refused_or(real, path, flags, mode);
}

// The same function under its other name: off_t is 64 bits wide here either way.
extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));
