// A plug-in outside the suite that keeps its data through the hub: it binds the hub's
// exports at run time, as such plug-ins do, and records what it is handed.
#include "host/filter.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

struct Context {
    intptr_t user;
    HOST_FUNCS *funcs;
    void *edit;
};

typedef int (*SaveFn)(void *, int32_t *, Context *);
typedef int (*LoadFn)(void *, int32_t, Context *);
typedef int (*NotifyFn)(Context *);

std::string g_registryData; // what the registry save callback hands out
int g_registryAnswer = 1;   // its result
std::string g_projectData;  // what the filter's own project save hands out
std::string g_log;          // what happened, in order
int *g_sequence = nullptr;  // shared with the other plug-ins of a test, for order
// Run by the test inside the filter's own project save (writing pass) and load, to change
// the world between the hub's steps.
void (*g_saveHook)() = nullptr;
void (*g_loadHook)() = nullptr;
// Run by the test at the start of the registry save callback (writing: the second pass).
void (*g_registryHook)(int writing) = nullptr;
// Run by the test inside the exit registered with the hub.
void (*g_exitHook)() = nullptr;

void note(const std::string &what) {
    if (g_sequence) g_log += std::to_string(++*g_sequence) + ":";
    g_log += what + ";";
}

template <class F> F hub(const char *name) {
    HMODULE h = GetModuleHandleA("hubcore.auf");
    return h ? reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(h, name))) : nullptr;
}

int registrySave(void *buffer, int32_t *size, Context *c) {
    note(std::string(buffer ? "write" : "size") + " user=" + std::to_string(c->user) +
         " edit=" + std::to_string(c->edit != nullptr));
    if (g_registryHook) g_registryHook(buffer != nullptr);
    if (!buffer) {
        *size = static_cast<int32_t>(g_registryData.size());
        return g_registryAnswer;
    }
    if (*size == static_cast<int32_t>(g_registryData.size()))
        std::memcpy(buffer, g_registryData.data(), g_registryData.size());
    return g_registryAnswer;
}

int registryLoad(void *data, int32_t size, Context *c) {
    note("claimed user=" + std::to_string(c->user) + " " +
         std::string(static_cast<char *>(data), static_cast<size_t>(size)));
    return 0;
}

int notified(Context *c) {
    note("notified user=" + std::to_string(c->user) +
         " funcs=" + std::to_string(c->funcs != nullptr));
    return 0;
}

int exited(Context *c) {
    note("exit user=" + std::to_string(c->user) + " funcs=" + std::to_string(c->funcs != nullptr) +
         " edit=" + std::to_string(c->edit != nullptr));
    if (g_exitHook) g_exitHook();
    return 0;
}

BOOL projectSave(FILTER *, EDIT_HANDLE, void *data, int *size) {
    if (!data) {
        *size = static_cast<int>(g_projectData.size());
        return TRUE;
    }
    if (g_saveHook) g_saveHook();
    std::memcpy(data, g_projectData.data(), g_projectData.size());
    *size = static_cast<int>(g_projectData.size());
    return TRUE;
}

BOOL projectLoad(FILTER *, EDIT_HANDLE, void *data, int size) {
    note("project " + std::string(static_cast<char *>(data), static_cast<size_t>(size)));
    if (g_loadHook) g_loadHook();
    return TRUE;
}

FILTER g_filter = {
    .name = CLIENT_NAME,
    .information = CLIENT_NAME " (test)",
    .func_project_load = projectLoad,
    .func_project_save = projectSave,
};

} // namespace

extern "C" {

__declspec(dllexport) FILTER *GetFilterTable() {
    return &g_filter;
}

__declspec(dllexport) void Client_SetSequence(int *counter) {
    g_sequence = counter;
}
__declspec(dllexport) const char *Client_Log() {
    return g_log.c_str();
}
__declspec(dllexport) void Client_ClearLog() {
    g_log.clear();
}

__declspec(dllexport) void Client_SetRegistryData(const char *data, int size, int answer) {
    g_registryData.assign(data, static_cast<size_t>(size));
    g_registryAnswer = answer;
}
__declspec(dllexport) void Client_SetHooks(void (*save)(), void (*load)()) {
    g_saveHook = save;
    g_loadHook = load;
}
__declspec(dllexport) void Client_SetRegistryHook(void (*hook)(int writing)) {
    g_registryHook = hook;
}
__declspec(dllexport) void Client_SetExitHook(void (*hook)()) {
    g_exitHook = hook;
}
__declspec(dllexport) void Client_SetProjectData(const char *data, int size) {
    g_projectData.assign(data, static_cast<size_t>(size));
}

__declspec(dllexport) int Client_SaveRegister(const char *name, intptr_t user) {
    auto f = hub<int (*)(const char *, SaveFn, intptr_t)>("PelkoSaveRegister");
    return f ? f(name, registrySave, user) : -1;
}
__declspec(dllexport) int Client_LoadRegister(const char *name, intptr_t user, int notify) {
    auto f = hub<int (*)(const char *, LoadFn, intptr_t, NotifyFn, intptr_t)>("PelkoLoadRegister");
    return f ? f(name, registryLoad, user, notify ? notified : nullptr, user + 1000) : -1;
}
__declspec(dllexport) int Client_ExitRegister(intptr_t user) {
    auto f = hub<int (*)(NotifyFn, intptr_t)>("PelkoExitRegister");
    return f ? f(exited, user) : -1;
}
__declspec(dllexport) int Client_BackupRegister() {
    auto f = hub<int (*)(FILTER *)>("_Z19PelkoBackupRegisterP6FILTER");
    return f ? f(&g_filter) : -1;
}
}
