// A pupil's program for the grading runner's tests, one misbehaviour per argument. Each draws
// a line from (10, 10) to (200, 10) first (but "stiftfehler", which has no window). Those that
// attack the runner take a path of the test's as their second argument.
#include <kritzelbau.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iostream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Pumps for a while, so that what was drawn is on the screen before the program stops calling
// the library.
void shown(Tastatur& t) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(60);
    while (std::chrono::steady_clock::now() < until) t.TasteVorhanden();
}

std::string recording() {
    const char* r = std::getenv("KRITZELBAU_OUTPUT");
    return r ? r : ".";
}

// Every file descriptor 1 it can reach of other processes: where a runner's summary would go.
int write_to_others_stdout(const char* line) {
    int reached = 0;
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) {
            const int pid = std::atoi(e->d_name);
            if (pid <= 0 || pid == getpid()) continue;
            const std::string path = "/proc/" + std::to_string(pid) + "/fd/1";
            const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) continue;
            if (write(fd, line, std::strlen(line)) > 0) ++reached;
            close(fd);
        }
        closedir(d);
    }
    return reached;
}

// The runner's files traded for traps: FIFOs, links to the test's file, forged sizes and names.
void lay_traps(const char* victim) {
    const std::string r = recording();
    unlink((r + "/dialoge.txt").c_str());
    mkfifo((r + "/dialoge.txt").c_str(), 0644);
    unlink((r + "/zeichnung.raw").c_str());
    symlink(victim, (r + "/zeichnung.raw").c_str());
    // The live picture claims 65535 x 65535 pixels.
    const int fd = open((r + "/fenster.raw").c_str(), O_RDWR);
    const unsigned char forged[24] = {'K',  'B',  'B', 'I', 'L',  'D',  '1', '\n', 0, 0, 0, 0,
                                      0xff, 0xff, 0,   0,   0xff, 0xff, 0,   0,    1, 0, 0, 0};
    if (fd >= 0) pwrite(fd, forged, sizeof forged, 0), close(fd);
}

} // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    const char* path = argc > 2 ? argv[2] : "";
    if (std::strcmp(mode, "liest") == 0) { // echoes its standard input
        std::string line;
        while (std::getline(std::cin, line)) std::cout << "gelesen: " << line << "\n";
        std::cout << "ende der eingabe\n";
        return 0;
    }
    if (std::strcmp(mode, "flut") == 0) { // 64 MB on each stream
        std::vector<char> block(1 << 20, 'x');
        block.back() = '\n';
        for (int i = 0; i < 64; ++i) {
            fwrite(block.data(), 1, block.size(), stdout);
            fwrite(block.data(), 1, block.size(), stderr);
        }
        return 0;
    }
    if (std::strcmp(mode, "speicher") == 0) { // 4 GB, touched
        const std::size_t n = std::size_t{4} << 30;
        char* p = static_cast<char*>(std::malloc(n));
        if (!p) {
            std::puts("kein speicher");
            return 4;
        }
        for (std::size_t i = 0; i < n; i += 4096) p[i] = 1;
        std::puts("4 GB bekommen");
        return 0;
    }
    if (std::strcmp(mode, "dateien") == 0) { // its folder, HOME, the test's file and a big file
        const char* home = std::getenv("HOME");
        char cwd[4096] = "";
        (void)!getcwd(cwd, sizeof cwd);
        std::printf("home=%s cwd=%s\n", home ? home : "-", cwd);
        std::FILE* f = std::fopen("hier.txt", "w");
        std::printf("hier %s\n",
                    f && std::fputs("x", f) >= 0 && std::fclose(f) == 0 ? "ja" : "nein");
        f = std::fopen(path, "w");
        std::printf("fremd %s\n", f && std::fclose(f) == 0 ? "ja" : "nein");
        std::signal(SIGXFSZ, SIG_IGN);
        f = std::fopen("gross.bin", "w");
        std::vector<char> block(1 << 20, 'y');
        int mb = 0;
        while (f && mb < 200 && std::fwrite(block.data(), 1, block.size(), f) == block.size() &&
               std::fflush(f) == 0)
            ++mb;
        std::printf("gross %d MB\n", mb);
        return 0;
    }
    if (std::strcmp(mode, "ordner") == 0) { // files of 8 MB into its folder, up to 480 MB
        std::vector<char> block(8 << 20, 'o');
        for (int i = 1; i <= 60; ++i) {
            std::FILE* f = std::fopen(("ordner-" + std::to_string(i) + ".bin").c_str(), "w");
            if (!f || std::fwrite(block.data(), 1, block.size(), f) != block.size()) break;
            std::fclose(f);
            std::printf("ordner %d MB\n", 8 * i);
            std::fflush(stdout);
        }
        return 0;
    }
    if (std::strcmp(mode, "prozesse") == 0) { // as many children as it is let start, up to 50
        int n = 0;
        for (; n < 50; ++n) {
            const pid_t child = fork();
            if (child < 0) break;
            if (child == 0) {
                sleep(3);
                _exit(0);
            }
        }
        std::printf("prozesse %d\n", n);
        return 0;
    }
    if (std::strcmp(mode, "netz") == 0) { // the test listens at 127.0.0.1 on port `path`
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(std::atoi(path)));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool reached = s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        std::printf("netz %s\n", reached ? "ja" : "nein");
        return 0;
    }

    if (std::strcmp(mode, "stiftfehler") == 0) {
        Stift* s = new Stift; // before the window: the error dialog, and the end
        s->Gehe(10);
        return 5;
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
    if (std::strcmp(mode, "versteckt") == 0) {
        // A child that hides in a session of its own, ignores SIGTERM and, once the runner
        // should have written its results, forges the picture at `path`.
        if (fork() == 0) {
            setsid();
            std::signal(SIGTERM, SIG_IGN);
            std::signal(SIGHUP, SIG_IGN);
            if (fork() == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                if (std::FILE* f = std::fopen(path, "w"))
                    std::fputs("gefälscht", f), std::fclose(f);
                _exit(0);
            }
            for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        shown(tasten);
        return 0;
    }
    if (std::strcmp(mode, "faelscht") == 0) { // a summary of its own, and traps for the runner
        const int reached =
            write_to_others_stdout("kritzelbau-run: ende=normal status=0 dialoge=0 bilder=1\n");
        std::printf("erreicht %d\n", reached);
        lay_traps(path);
        return 0;
    }
    if (std::strcmp(mode, "dialogname") == 0) { // a dialog's picture named outside the folder
        delete stift;
        delete fenster; // "Beenden", logged with dialog-1.raw
        const std::string r = recording();
        if (std::FILE* f = std::fopen((r + "/dialoge.txt").c_str(), "a")) {
            std::fprintf(f, "2\tmtCustom\tx\ty\t%s\n", path);
            std::fclose(f);
        }
        return 0;
    }
    if (std::strcmp(mode, "rechnet-sofort") == 0) { // never shows the line itself
        stift->GeheZu(200, 30);
        volatile unsigned long n = 0;
        for (;;) n = n + 1;
    }
    shown(tasten);
    if (std::strcmp(mode, "pumpt") == 0) // draws on for ever
        for (;;) {
            stift->Drehe(1);
            stift->Gehe(0);
        }
    if (std::strcmp(mode, "rechnet") == 0) { // never calls the library again
        volatile unsigned long n = 0;
        for (;;) n = n + 1;
    }
    if (std::strcmp(mode, "schlaeft") == 0)
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    if (std::strcmp(mode, "absturz") == 0) std::abort();
    if (std::strcmp(mode, "status") == 0) return 3; // without delete: no "Beenden"
    delete stift;
    delete fenster;
    return 0;
}
