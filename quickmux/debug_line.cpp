/*
 * Turns an HRESULT into a line for the debugger, such as "80004002: " plus the system's text; a
 * code without a message prints its number alone.
 */
#include "quickmux/quickmux.h"

#include <cstdio>

void debugLine(HRESULT hr) {
    char *text = nullptr;
    FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(hr), 0x400, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    char line[1024];
    int n =
        snprintf(line, sizeof line, "%lx: %s", static_cast<unsigned long>(hr), text ? text : "");
    if (n > 0 && line[0]) OutputDebugStringA(line);
    if (text) LocalFree(text);
}
