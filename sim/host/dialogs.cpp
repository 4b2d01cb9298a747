// Answers every dialog that activates on the test thread, so that no test ever blocks, and
// keeps what it answered on its own for the test to account for.
#include "sim/host/simhost.h"

namespace sim {

namespace {

constexpr UINT kAnswerMessage = WM_APP + 0x51;
HHOOK g_hook = nullptr;
HWND g_answerWindow = nullptr;

std::string windowText(HWND h) {
    char buf[2048];
    int n = GetWindowTextA(h, buf, sizeof buf);
    return std::string(buf, n > 0 ? n : 0);
}

// The message text of a message box: its static control with the longest text.
std::string messageText(HWND dialog) {
    std::string best;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        char cls[32];
        GetClassNameA(c, cls, sizeof cls);
        if (lstrcmpiA(cls, "Static") != 0) continue;
        std::string t = windowText(c);
        if (t.size() > best.size()) best = t;
    }
    return best;
}

// The standard icon a message box shows, as the MB_ICON... flag that asks for it.
UINT messageIcon(HWND box) {
    const struct {
        LPCSTR id;
        UINT flag;
    } icons[] = {{IDI_HAND, MB_ICONERROR},
                 {IDI_EXCLAMATION, MB_ICONWARNING},
                 {IDI_QUESTION, MB_ICONQUESTION},
                 {IDI_ASTERISK, MB_ICONINFORMATION}};
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if ((GetWindowLongA(c, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) continue;
        auto shown = reinterpret_cast<HICON>(SendMessageA(c, STM_GETICON, 0, 0));
        for (const auto &i : icons)
            if (shown && shown == LoadIconA(nullptr, i.id)) return i.flag;
    }
    return 0;
}

// The buttons a message box offers.
std::vector<int> messageButtons(HWND box) {
    std::vector<int> ids;
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        char cls[32];
        GetClassNameA(c, cls, sizeof cls);
        if (lstrcmpiA(cls, "Button") == 0 && (GetWindowLongA(c, GWL_STYLE) & WS_VISIBLE))
            ids.push_back(GetDlgCtrlID(c));
    }
    return ids;
}

bool isMessageBox(HWND dialog) {
    // Message boxes carry their text in a static with id 0xFFFF.
    return GetDlgItem(dialog, 0xFFFF) != nullptr;
}

LRESULT CALLBACK answerProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kAnswerMessage) {
        auto *how = reinterpret_cast<std::function<void(HWND)> *>(lp);
        HWND dialog = reinterpret_cast<HWND>(wp);
        if (IsWindow(dialog)) (*how)(dialog);
        delete how;
        return 0;
    }
    return DefWindowProcA(h, msg, wp, lp);
}

} // namespace

struct DialogHook {
    static LRESULT CALLBACK cbt(int code, WPARAM wp, LPARAM lp) {
        if (code == HCBT_ACTIVATE) {
            HWND w = reinterpret_cast<HWND>(wp);
            char cls[16];
            GetClassNameA(w, cls, sizeof cls);
            if (lstrcmpA(cls, "#32770") == 0 && !GetPropA(w, "sim.answered")) {
                SetPropA(w, "sim.answered", reinterpret_cast<HANDLE>(1));
                Dialogs &d = Dialogs::get();
                HWND owner = GetWindow(w, GW_OWNER);
                // A modeless dialog's owner stays enabled: it is the plug-in's own window.
                DialogRecord::Kind kind = isMessageBox(w) ? DialogRecord::MessageBox
                                          : owner && IsWindowEnabled(owner) ? DialogRecord::Modeless
                                                                            : DialogRecord::Modal;
                d.seen_.push_back({windowText(w), messageText(w), owner, kind});
                if (kind == DialogRecord::MessageBox) {
                    d.seen_.back().icon = messageIcon(w);
                    d.seen_.back().buttons = messageButtons(w);
                }
                std::function<void(HWND)> how;
                if (!d.queue_.empty()) {
                    how = d.queue_.front();
                    d.queue_.erase(d.queue_.begin());
                } else if (kind == DialogRecord::MessageBox) {
                    d.seen_.back().byDefault = true;
                    how = [](HWND dlg) {
                        // The default button (OK, or the first of the box).
                        LRESULT def = SendMessageA(dlg, DM_GETDEFID, 0, 0);
                        int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
                        clickButton(dlg, id);
                    };
                } else if (kind == DialogRecord::Modal) {
                    d.seen_.back().byDefault = true;
                    how = [](HWND dlg) { clickButton(dlg, IDCANCEL); };
                } // a modeless one is left open
                if (how)
                    PostMessageA(g_answerWindow, kAnswerMessage, reinterpret_cast<WPARAM>(w),
                                 reinterpret_cast<LPARAM>(new std::function<void(HWND)>(how)));
            }
        }
        return CallNextHookEx(g_hook, code, wp, lp);
    }
};

Dialogs &Dialogs::get() {
    static Dialogs d;
    return d;
}

void Dialogs::install() {
    if (g_hook) return;
    WNDCLASSA wc{};
    wc.lpfnWndProc = answerProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "SimDialogAnswerer";
    RegisterClassA(&wc);
    g_answerWindow = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     wc.hInstance, nullptr);
    g_hook = SetWindowsHookExA(WH_CBT, DialogHook::cbt, nullptr, GetCurrentThreadId());
}

void Dialogs::checkAnswered() {
    // Advanced first: a report that pops a box of its own must not see this one again.
    size_t from = consulted_;
    consulted_ = seen_.size();
    for (size_t i = from; i < consulted_; ++i) {
        DialogRecord r = seen_[i];
        if (r.byDefault && onUnanswered) onUnanswered(r);
    }
}

void Dialogs::answer(std::function<void(HWND)> how) {
    queue_.push_back(std::move(how));
}

void Dialogs::press(int id) {
    answer([id](HWND dlg) { clickButton(dlg, id); });
}

void clickButton(HWND dialog, int id) {
    HWND b = GetDlgItem(dialog, id);
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(b));
}

} // namespace sim
