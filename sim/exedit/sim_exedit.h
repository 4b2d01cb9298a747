// Inside the simulated exedit: what its feature files share. Each feature area lives in a
// file of its own and hooks itself in with a static registrar, e.g.
//   static const bool registered = simexedit::onInit([] { ... });
#pragma once

#include "host/filter.h"

#include <cstdint>
#include <functional>
#include <string>

namespace simexedit {

// exedit base: the module handle of exedit.auf; its memory section (RVA 0x1000 to
// 0x261000) is read-write data but for the pages of the patched code sites, which are
// execute-read (patch_sites.h).
uint8_t *base();
template <class T> T *at(uint32_t offset) { return reinterpret_cast<T *>(base() + offset); }
template <class T> void put(uint32_t offset, T value) { *at<T>(offset) = value; }

// The version text this file carries after its signature ("0.92", "0.91c", ...).
const char *versionText();
// Offset of a memory-data id in the running version, where the simulation knows it; 0
// otherwise (then nothing is placed for that id).
uint32_t offsetOf(int id);

// The whole file as it lies on disk; empty when it cannot be read.
std::string readFileBytes(const std::string &path);

FILTER *filter();
HWND timelineWindow();     // the host's window for exedit's filter
HWND objectDialogWindow(); // the object-settings dialog

// Hooks run in registration order.
bool onInit(std::function<void()> f);
bool onExit(std::function<void()> f);
// Window-procedure handlers of the timeline window (exedit's FILTER word 0x40); a handler
// returning true stops the chain.
bool onWndProc(std::function<bool(HWND, UINT, WPARAM, LPARAM, BOOL &result)> f);
// Processing handlers (exedit's FILTER word 0x30), run in order on every frame.
bool onProcess(std::function<void(FILTER *, FRAME_JOB *)> f);

} // namespace simexedit
