// simhost.exe --smoke DIST: loads every plug-in of DIST into a simulated editor session
// (with the simulated exedit 0.92) and prints what loaded.
#include "sim/host/simhost.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Console output is UTF-8 on the Linux side; the plug-ins' texts are code page 932.
void print(const std::string &cp932) {
    // Each conversion runs twice, first with no buffer to get the length and then to fill the
    // string. Lengths are passed explicitly, so no terminator is counted or printed. Empty text
    // gives length 0 and writes nothing.
    int n = MultiByteToWideChar(932, 0, cp932.data(), static_cast<int>(cp932.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(932, 0, cp932.data(), static_cast<int>(cp932.size()), &w[0], n);
    int m = WideCharToMultiByte(CP_UTF8, 0, w.data(), n, nullptr, 0, nullptr, nullptr);
    std::string u(static_cast<size_t>(m), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), n, &u[0], m, nullptr, nullptr);
    std::fwrite(u.data(), 1, u.size(), stdout);
}

// Reads the export table from the loaded image, where the addresses in the headers are offsets
// from the module's base. Functions exported by ordinal alone have no entry in the name table and
// are not listed.
std::vector<std::string> exportsOf(HMODULE m) {
    std::vector<std::string> names;
    auto *b = reinterpret_cast<const uint8_t *>(m);
    auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(b);
    auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(b + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &d = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // A zero address means the image has no export directory; going on would read the DOS header
    // as one.
    if (!d.VirtualAddress) return names;
    auto *ex = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(b + d.VirtualAddress);
    auto *rvas = reinterpret_cast<const DWORD *>(b + ex->AddressOfNames);
    for (DWORD i = 0; i < ex->NumberOfNames; ++i)
        names.emplace_back(reinterpret_cast<const char *>(b + rvas[i]));
    return names;
}

std::vector<std::string> pluginFiles(const std::string &dir) {
    std::vector<std::string> files;
    for (const char *pattern : {"\\*.auf", "\\*.auo"}) {
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((dir + pattern).c_str(), &fd);
        // No match for one pattern must not end the search, as a folder may hold only the other
        // kind.
        if (h == INVALID_HANDLE_VALUE) continue;
        do
            files.push_back(dir + "\\" + fd.cFileName);
        while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    return files;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3 || std::strcmp(argv[1], "--smoke") != 0) {
        std::fprintf(stderr, "usage: simhost --smoke DIST\n");
        return 2;
    }
    std::string dist = argv[2];
    // Wine maps drive Z: to the Unix root by default, so /out/dist becomes Z:\out\dist. The
    // backslashes matter later too, where the file name is cut off after the last one.
    if (!dist.empty() && dist[0] == '/') dist = "Z:" + dist;
    for (char &c : dist)
        if (c == '/') c = '\\';
    // Installed before the first load, so that dialogs opened during loading or start can be
    // recorded.
    sim::Dialogs::get().install();
    sim::Host &host = sim::Host::get();
    host.setFolder(sim::freshDir("smoke"));
    sim::Plugin *exedit = host.load(sim::simDir() + "\\0.92\\exedit.auf");
    if (!exedit->error.empty()) print("simulated exedit: " + exedit->error + "\n");
    // hubcore first: its siblings import from it and find it beside them.
    std::vector<std::string> files = pluginFiles(dist);
    // Swaps the match to the front; the file that was there takes its place. Without a match the
    // order stays as found.
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i].find("hubcore.auf") != std::string::npos) std::swap(files[0], files[i]);
    for (const std::string &f : files)
        host.load(f);
    host.newProject();
    host.start();
    sim::Host::pump(50);
    int failures = 0;
    print("file | entry point | display name | information | exports | load\n");
    for (sim::Plugin *p : host.plugins()) {
        std::string file = p->path.substr(p->path.find_last_of('\\') + 1);
        // Skipped before the failure count, so an error of the simulated exedit is printed above
        // but does not change the exit status.
        if (file == "exedit.auf") continue; // the simulated exedit is not ours
        std::string names, infos, exports;
        for (FILTER *f : p->filters) {
            names += std::string(names.empty() ? "" : " / ") + (f->name ? f->name : "");
            infos +=
                std::string(infos.empty() ? "" : " / ") + (f->information ? f->information : "");
        }
        // An output plug-in's own name and information replace whatever the filter loop collected.
        if (p->output) {
            names = p->output->name ? p->output->name : "";
            infos = p->output->information ? p->output->information : "";
        }
        // A plug-in without a module has no image to read, so its exports column stays empty.
        if (p->module)
            for (const std::string &e : exportsOf(p->module))
                exports += (exports.empty() ? "" : " ") + e;
        bool ok = p->error.empty();
        // One failed plug-in is enough for exit status 1, but the loop goes on so that the table
        // lists the others too.
        failures += ok ? 0 : 1;
        print(file + " | " + p->entry + " | " + names + " | " + infos + " | " + exports + " | " +
              (ok ? "ok" : p->error) + "\n");
    }
    // Message boxes are what the plug-ins told the user; their own windows are listed apart.
    const std::vector<sim::DialogRecord> &seen = sim::Dialogs::get().seen();
    for (const sim::DialogRecord &d : seen)
        if (d.kind == sim::DialogRecord::MessageBox)
            print("message box [" + d.caption + "]: " + d.text + "\n");
    std::string windows;
    for (const sim::DialogRecord &d : seen)
        if (d.kind != sim::DialogRecord::MessageBox)
            windows += std::string(windows.empty() ? "" : ", ") + "[" + d.caption + "]" +
                       (d.kind == sim::DialogRecord::Modal ? " (modal, cancelled)" : "");
    if (!windows.empty()) print("windows opened: " + windows + "\n");
    // Stopping waits until the report is done, because the table reads names and exports out of
    // the loaded modules.
    host.stop();
    return failures ? 1 : 0;
}
