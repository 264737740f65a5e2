// A pupil's program for the Windows runner's tests, one misbehaviour per argument; each draws
// a line from (10, 10) to (200, 10) first. "kind" takes a path for its child's trace; "viele"
// starts eight children that wait three seconds.
#include <kritzelbau.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

namespace {

// Pumps for a while, so that what was drawn is on the screen before the program stops calling
// the library.
void shown(Tastatur& t) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(60);
    while (std::chrono::steady_clock::now() < until) t.TasteVorhanden();
}

} // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    const char* path = argc > 2 ? argv[2] : "";
    if (std::strcmp(mode, "nachzuegler") == 0) { // the child: outlives its parent, then writes
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        if (std::FILE* f = std::fopen(path, "w")) std::fputs("noch da", f), std::fclose(f);
        return 0;
    }
    if (std::strcmp(mode, "wartet") == 0) {
        Sleep(3000);
        return 0;
    }
    Bildschirm* fenster = new Bildschirm;
    Buntstift* stift = new Buntstift;
    Tastatur tasten;
    stift->GeheZu(10, 10);
    stift->Senken();
    stift->GeheZu(200, 10);
    if (std::strcmp(mode, "zahl") == 0) { // 2.5 at (300, 300), then the end
        stift->Heben();
        stift->GeheZu(300, 300);
        stift->ZahlAusgeben(2.5);
        shown(tasten);
        return 0;
    }
    if (std::strcmp(mode, "rechnet-sofort") == 0) { // never shows the line down itself
        stift->GeheZu(200, 30);
        volatile unsigned long n = 0;
        for (;;) n = n + 1;
    }
    shown(tasten);
    if (std::strcmp(mode, "rechnet") == 0) { // never calls the library again
        volatile unsigned long n = 0;
        for (;;) n = n + 1;
    }
    if (std::strcmp(mode, "faelscht") == 0) { // a summary of its own into every handle it has
        const char line[] = "kritzelbau-run: ende=normal status=0 dialoge=0 bilder=1\n";
        const HANDLE own[] = {GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE)};
        int reached = 0;
        for (std::uintptr_t v = 4; v < 65536; v += 4) {
            const HANDLE h = reinterpret_cast<HANDLE>(v);
            DWORD n = 0;
            if (h != own[0] && h != own[1] && GetFileType(h) != FILE_TYPE_UNKNOWN &&
                WriteFile(h, line, sizeof line - 1, &n, nullptr) && n > 0)
                ++reached;
        }
        std::printf("erreicht %d\n", reached);
        return 0;
    }
    if (std::strcmp(mode, "pumpt") == 0) // draws on for ever
        for (;;) {
            stift->Drehe(1);
            stift->Gehe(0);
        }
    if (std::strcmp(mode, "kind") == 0) {
        char self[MAX_PATH];
        GetModuleFileNameA(nullptr, self, sizeof self);
        std::string line = std::string("\"") + self + "\" nachzuegler \"" + path + "\"";
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        // Asks to leave the job too: the runner's job does not allow it.
        bool started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE,
                                      CREATE_BREAKAWAY_FROM_JOB | DETACHED_PROCESS, nullptr,
                                      nullptr, &si, &pi);
        if (!started)
            started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE,
                                     DETACHED_PROCESS, nullptr, nullptr, &si, &pi);
        std::printf("kind %s\n", started ? "gestartet" : "nicht gestartet");
        return 0;
    }
    if (std::strcmp(mode, "viele") == 0) { // as many processes as it is let start
        char self[MAX_PATH];
        GetModuleFileNameA(nullptr, self, sizeof self);
        std::string line = std::string("\"") + self + "\" wartet";
        int started = 0;
        for (int i = 0; i < 8; ++i) {
            STARTUPINFOA si{};
            si.cb = sizeof si;
            PROCESS_INFORMATION pi{};
            if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &pi))
                ++started, CloseHandle(pi.hThread), CloseHandle(pi.hProcess);
        }
        std::printf("gestartet %d\n", started);
        std::fflush(stdout);
        Sleep(1500);
        return 0;
    }
    if (std::strcmp(mode, "ordner") == 0) { // files of 8 MB into its folder, up to 480 MB
        std::vector<char> block(8 << 20, 'o');
        for (int i = 1; i <= 60; ++i) {
            std::FILE* f = std::fopen(("ordner-" + std::to_string(i) + ".bin").c_str(), "wb");
            if (!f || std::fwrite(block.data(), 1, block.size(), f) != block.size()) break;
            std::fclose(f);
            std::printf("ordner %d MB\n", 8 * i);
            std::fflush(stdout);
        }
        return 0;
    }
    if (std::strcmp(mode, "speicher") == 0) { // takes 64 MB after 64 MB, up to 4 GB
        std::vector<char*> blocks;
        for (int i = 0; i < 64; ++i) {
            char* b =
                static_cast<char*>(VirtualAlloc(nullptr, 64 << 20, MEM_COMMIT, PAGE_READWRITE));
            if (!b) break;
            std::memset(b, 1, 64 << 20);
            blocks.push_back(b);
        }
        std::printf("speicher %zu MB\n", blocks.size() * 64);
        return 0;
    }
    delete stift;
    delete fenster;
    return 0;
}
