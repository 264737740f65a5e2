// A stand-in for a teacher's MinGW g++.exe, for kritzelbau-klasse.exe's test under Wine, where
// no Windows g++ runs: it checks the command line it is given as g++ would need it (C++17, one
// output, the library's include folder and import library, which must exist), then gives what
// the real MinGW g++ gave for the same sources, built beforehand on Linux: the program, the
// messages and the exit status from vorab\NAME.exe, .txt and .status beside it. NAME is the
// source's stem, or the folder's name for a program of several files; "langsam" never ends.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int wmain(int argc, wchar_t** argv) {
    std::vector<fs::path> sources;
    fs::path out;
    bool cxx17 = false, include = false, library = false;
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        std::error_code ec;
        if (a == L"-std=c++17") cxx17 = true;
        if (a == L"-o" && i + 1 < argc) out = argv[++i];
        if (a.rfind(L"-I", 0) == 0 && fs::is_directory(a.substr(2), ec) &&
            fs::path(a.substr(2)).filename() == L"kritzelbau")
            include = fs::exists(fs::path(a.substr(2)) / L"kritzelbau.h", ec);
        if (fs::path(a).filename() == L"libkritzelbau.dll.a") library = fs::exists(a, ec);
        if (fs::path(a).extension() == L".cpp") sources.push_back(a);
    }
    if (!cxx17 || out.empty() || !include || !library || sources.empty()) {
        std::fprintf(stderr, "ersatz-g++: Aufruf ohne -std=c++17, -o, -I.../kritzelbau oder "
                             "libkritzelbau.dll.a\n");
        return 1;
    }
    const std::wstring name = sources.size() > 1 ? sources[0].parent_path().filename().wstring()
                                                 : sources[0].stem().wstring();
    if (name == L"langsam") Sleep(INFINITE);
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const fs::path made = fs::path(self).parent_path() / L"vorab" / name;
    std::ifstream said(fs::path(made).concat(L".txt"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(said)),
                           std::istreambuf_iterator<char>());
    std::fputs(text.c_str(), stderr);
    int status = 1;
    std::ifstream(fs::path(made).concat(L".status")) >> status;
    std::error_code ec;
    if (status == 0 && !fs::copy_file(fs::path(made).concat(L".exe"), out,
                                      fs::copy_options::overwrite_existing, ec))
        status = 1;
    return status;
}
