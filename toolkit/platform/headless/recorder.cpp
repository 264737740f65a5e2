/*
 * Keeps a headless run's pictures and dialog log in one folder, for another program to read. Each
 * present copies the changed rows into a memory-mapped live picture, which map() rebuilds for a
 * newer window or another size; a dialog saves a copy of that mapping and then adds its line to
 * the log. Apart from this, lend() places one window's framebuffer at a time in a second mapped
 * file until give_back() unmaps it. A failure of the log or of a picture sets failed_ and stops
 * further recording, while a failed lend() only returns null and the rest goes on.
 */
#include "recorder.h"

#include "picture.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kb::headless {
namespace {

// Tabs, line ends and backslashes of a dialog's texts, so each dialog stays one line.
std::string escaped(const std::string& s) {
    // The backslash is escaped as well, so the text can be restored without doubt: a real tab
    // becomes \t, while a typed backslash and t become \\t.
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// The braces zero the sequence number and the reserved field; callers that need them fill them in
// afterwards.
PictureHeader header(int width, int height) {
    PictureHeader h{};
    std::memcpy(h.magic, kMagic, sizeof h.magic);
    h.width = static_cast<std::uint32_t>(width);
    h.height = static_cast<std::uint32_t>(height);
    return h;
}

} // namespace

Recorder::Recorder(std::string folder) : folder_(std::move(folder)) {
    // The log exists, empty, from the start: no dialog is then a fact, not a missing file.
    if (std::FILE* f = std::fopen((folder_ + "/" + kDialogLog).c_str(), "w"))
        std::fclose(f);
    else
        fail("das Protokoll lässt sich nicht anlegen");
}

Recorder::~Recorder() {
#if defined(_WIN32)
    if (map_) UnmapViewOfFile(map_);
    if (mapping_) CloseHandle(mapping_);
    if (file_) CloseHandle(file_);
    // A lent framebuffer's view stays until it is given back; its handles may go.
    if (drawing_mapping_) CloseHandle(drawing_mapping_);
    if (drawing_file_) CloseHandle(drawing_file_);
#else
    if (map_) munmap(map_, size_);
    // A mapping outlives its descriptor, so a framebuffer still lent out stays usable after this
    // close.
    if (drawing_fd_ >= 0) close(drawing_fd_);
    if (fd_ >= 0) close(fd_);
#endif
}

void Recorder::ended() {
#if defined(_WIN32)
    if (map_) FlushViewOfFile(map_, 0);
#endif
}

// Only the first failure is printed, since the flag set here also silences later ones.
void Recorder::fail(const char* what) {
    if (failed_) return;
    failed_ = true;
    std::fprintf(stderr, "Kritzelbau: Im Ordner %s wird nichts aufgezeichnet: %s (%s).\n",
                 folder_.c_str(), what, std::strerror(errno));
}

// Gives the live file the size for this picture and maps it again. It expects positive sizes,
// which presented() checks, and live_ already set, because the header names that window. For 100 x
// 50 the file is 24 + 20000 = 20024 bytes. It returns with the sequence number odd; presented()
// makes it even once the pixels are in.
bool Recorder::map(int width, int height) {
    const std::size_t size = sizeof(PictureHeader) + static_cast<std::size_t>(width) * height * 4;
#if defined(_WIN32)
    // A mapping of the file, as on POSIX, so a runner finds the picture of a stopped program.
    if (!file_) {
        const HANDLE f =
            CreateFileA((folder_ + "/" + kLiveName).c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f == INVALID_HANDLE_VALUE) {
            fail("das Bild des Fensters lässt sich nicht anlegen");
            return false;
        }
        file_ = f;
    }
    if (map_) {
        reinterpret_cast<PictureHeader*>(map_)->seq |= 1;
        // View and mapping go before the resize, because Windows does not shrink a file that is
        // still mapped.
        UnmapViewOfFile(map_);
        CloseHandle(mapping_);
        map_ = nullptr;
        mapping_ = nullptr;
    }
    LARGE_INTEGER length;
    length.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(file_, length, nullptr, FILE_BEGIN) || !SetEndOfFile(file_)) {
        fail("das Bild des Fensters lässt sich nicht vergrößern");
        return false;
    }
    mapping_ = CreateFileMappingA(file_, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    void* p = mapping_ ? MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, size) : nullptr;
    if (!p) {
        fail("das Bild des Fensters lässt sich nicht abbilden");
        return false;
    }
#else
    if (fd_ < 0) {
        fd_ =
            open((folder_ + "/" + kLiveName).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            fail("das Bild des Fensters lässt sich nicht anlegen");
            return false;
        }
    }
    if (map_) {
        // Marked as being written while it changes size.
        reinterpret_cast<PictureHeader*>(map_)->seq |= 1;
        // Needs the old size_, so this comes before the new size is stored.
        munmap(map_, size_);
        map_ = nullptr;
    }
    if (ftruncate(fd_, static_cast<off_t>(size)) != 0) {
        fail("das Bild des Fensters lässt sich nicht vergrößern");
        return false;
    }
    // Writes to a shared mapping belong to the file, so the picture is still there when the
    // process is killed.
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, 0);
    if (p == MAP_FAILED) {
        fail("das Bild des Fensters lässt sich nicht abbilden");
        return false;
    }
#endif
    map_ = static_cast<unsigned char*>(p);
    size_ = size;
    width_ = width;
    height_ = height;
    // The number is carried on from the file's old header, which resizing leaves in place. A
    // picture at 4 was marked 5 above and stays 5 here, then becomes 6 after the pixels; a fresh
    // file goes from 0 to 1 to 2.
    const std::uint32_t seq = reinterpret_cast<PictureHeader*>(map_)->seq | 1;
    PictureHeader h = header(width, height);
    h.seq = seq;
    h.reserved = live_;
    std::memcpy(map_, &h, sizeof h);
    return true;
}

// Hands out the memory after the header as rows of stride pixels. One framebuffer is out at a
// time, so a second request gets null until give_back(). The header starts with size 0 x 0, and
// presented() fills it in once this window has been shown.
std::uint32_t* Recorder::lend(platform::WindowId w, int stride, int rows) {
    if (failed_ || drawing_ || stride <= 0 || rows <= 0) return nullptr;
    const std::size_t size = sizeof(PictureHeader) + static_cast<std::size_t>(stride) * rows * 4;
#if defined(_WIN32)
    if (!drawing_file_) {
        const HANDLE f =
            CreateFileA((folder_ + "/" + kDrawingName).c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f == INVALID_HANDLE_VALUE) return nullptr;
        drawing_file_ = f;
    }
    // Shrunk first, so that no pixels of an earlier window are left in it.
    LARGE_INTEGER zero{}, length{};
    length.QuadPart = static_cast<LONGLONG>(size);
    const bool sized =
        SetFilePointerEx(drawing_file_, zero, nullptr, FILE_BEGIN) && SetEndOfFile(drawing_file_) &&
        SetFilePointerEx(drawing_file_, length, nullptr, FILE_BEGIN) && SetEndOfFile(drawing_file_);
    drawing_mapping_ =
        sized ? CreateFileMappingA(drawing_file_, nullptr, PAGE_READWRITE, 0, 0, nullptr) : nullptr;
    void* p =
        drawing_mapping_ ? MapViewOfFile(drawing_mapping_, FILE_MAP_WRITE, 0, 0, size) : nullptr;
    if (!p) {
        if (drawing_mapping_) CloseHandle(drawing_mapping_);
        drawing_mapping_ = nullptr;
        return nullptr;
    }
#else
    if (drawing_fd_ < 0) {
        drawing_fd_ =
            open((folder_ + "/" + kDrawingName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        // Not reported through fail(): the window can do without this memory, and the live picture
        // and log carry on.
        if (drawing_fd_ < 0) return nullptr;
    }
    // Shrunk first, so that no pixels of an earlier window are left in it.
    if (ftruncate(drawing_fd_, 0) != 0 || ftruncate(drawing_fd_, static_cast<off_t>(size)) != 0)
        return nullptr;
    void* p =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, drawing_fd_, 0);
    if (p == MAP_FAILED) return nullptr;
#endif
    drawing_ = static_cast<unsigned char*>(p);
    drawing_size_ = size;
    drawn_ = w;
    PictureHeader h = header(0, 0);
    h.seq = w;
    h.reserved = static_cast<std::uint32_t>(stride);
    std::memcpy(drawing_, &h, sizeof h);
    return reinterpret_cast<std::uint32_t*>(drawing_ + sizeof h);
}

// Pointers that did not come from lend() are ignored, so a caller may pass back its own memory
// too. The file stays open for the next loan.
void Recorder::give_back(std::uint32_t* pixels) {
    if (!drawing_ || reinterpret_cast<unsigned char*>(pixels) != drawing_ + sizeof(PictureHeader))
        return;
    // No longer the window's: a reader finds no size and takes the live picture.
    auto* h = reinterpret_cast<PictureHeader*>(drawing_);
    h->width = h->height = 0;
#if defined(_WIN32)
    // The file can change its size again only without a mapping.
    UnmapViewOfFile(drawing_);
    CloseHandle(drawing_mapping_);
    drawing_mapping_ = nullptr;
#else
    munmap(drawing_, drawing_size_);
#endif
    drawing_ = nullptr;
    drawn_ = 0;
}

void Recorder::presented(platform::WindowId w, const std::vector<std::uint32_t>& screen, int width,
                         int height, raster::Rect r) {
    // Window ids rise, so a smaller one is an older window and must not replace the newer picture:
    // once window 3 has presented, window 2 is ignored.
    if (failed_ || w < live_ || width <= 0 || height <= 0) return;
    if (w != live_ || width != width_ || height != height_) {
        // A newer window, or a new size: the whole of it.
        live_ = w;
        if (!map(width, height)) return;
        // After a remap the file still holds rows laid out for the former window or width, so the
        // changed rectangle alone would not do.
        r = {0, 0, width, height};
    }
    r = raster::intersect(r, {0, 0, width, height});
    auto* h = reinterpret_cast<PictureHeader*>(map_);
    auto* pixels = reinterpret_cast<std::uint32_t*>(map_ + sizeof(PictureHeader));
    // Odd while the pixels change; the barriers keep the stores in that order.
    h->seq |= 1;
    // This fence holds back the compiler only and issues no processor barrier.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    for (int y = r.top; y < r.bottom; ++y)
        std::memcpy(&pixels[static_cast<std::size_t>(y) * width + r.left],
                    &screen[static_cast<std::size_t>(y) * width + r.left],
                    static_cast<std::size_t>(r.right - r.left) * 4);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // Turns the odd number even, as 7 into 8, which marks the picture as complete.
    h->seq += 1;
    if (drawing_ && w == drawn_) {
        auto* d = reinterpret_cast<PictureHeader*>(drawing_);
        d->width = static_cast<std::uint32_t>(width);
        d->height = static_cast<std::uint32_t>(height);
    }
}

// Dialogs are numbered from 1. The picture is written before the log line, so a line names only a
// picture that was written in full. Before the first present there is no mapping, and the line
// carries \"-\" instead.
void Recorder::dialog(const platform::Dialog& d) {
    if (failed_) return;
    ++dialogs_;
    std::string picture = "-";
    if (map_) {
        picture = "dialog-" + std::to_string(dialogs_) + ".raw";
        std::FILE* f = std::fopen((folder_ + "/" + picture).c_str(), "wb");
        PictureHeader h = header(width_, height_);
        const bool ok = f && std::fwrite(&h, sizeof h, 1, f) == 1 &&
                        std::fwrite(map_ + sizeof h, 1, size_ - sizeof h, f) == size_ - sizeof h;
        if (f) std::fclose(f);
        if (!ok) {
            fail("das Bild zum Dialog lässt sich nicht schreiben");
            return;
        }
    }
    // Opened and closed for each dialog, so the line has left the program's buffers even if the
    // program is killed later.
    std::FILE* log = std::fopen((folder_ + "/" + kDialogLog).c_str(), "a");
    if (!log) {
        fail("das Protokoll lässt sich nicht schreiben");
        return;
    }
    std::fprintf(log, "%d\t%s\t%s\t%s\t%s\n", dialogs_, d.type.c_str(), escaped(d.caption).c_str(),
                 escaped(d.text).c_str(), picture.c_str());
    std::fclose(log);
}

} // namespace kb::headless
