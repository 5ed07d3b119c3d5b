// Extraction runs on a worker thread at the lowest priority while the main thread runs the modal
// progress dialog. They share four fields of the extraction record without locks; the worker
// talks to the dialog only by posting WM_EXTRACT_* messages, and Cancel only raises a flag that the
// decoder polls.
#include "shell.h"

#include <commctrl.h>

#include "payload.h"

CoreResult ExtractPayload() {
    CoreResult result = ExtractTar();
    if (result == kDone)
        result = FinishStream();
    ReleasePackage();
    return result;
}

namespace {

// Sent by the worker for a message box; lParam points to a BoxRequest.
constexpr UINT WM_EXTRACT_BOX = WM_USER + 1003;

struct BoxRequest {
    const wchar_t* text;
    const wchar_t* caption;
    UINT icon;
};

DWORD workerThreadId;

// A tiny archive, or a failure at its start, can come before the dialog exists.
HWND WaitForDialog() {
    while (!extraction.dialogWindow)
        Sleep(50);
    return static_cast<HWND>(extraction.dialogWindow);
}

} // namespace

DWORD WINAPI ExtractionWorker(void*) {
    workerThreadId = GetCurrentThreadId();
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
    unsigned result = ExtractPayload();
    PostMessageW(WaitForDialog(), WM_EXTRACT_DONE, 0, 0);
    return result;
}

bool OnWorkerThread() {
    return workerThreadId != 0 && GetCurrentThreadId() == workerThreadId;
}

// A box owned by a window of another thread ties the two threads' input together: made while the
// dialog itself was still being made, each thread could wait for the other for ever.
void ShowBoxFromWorker(const wchar_t* text, const wchar_t* caption, UINT icon) {
    BoxRequest request = {text, caption, icon};
    SendMessageW(WaitForDialog(), WM_EXTRACT_BOX, 0, reinterpret_cast<LPARAM>(&request));
}

namespace {

void CenterOnScreen(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    int x = (GetSystemMetrics(SM_CXSCREEN) + r.left - r.right) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) + r.top - r.bottom) / 2;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Shows a UTF-8 text in a control; text that does not convert shows as nothing.
void SetItemText(HWND window, int item, const char* text, wchar_t* wide, unsigned units) {
    utf8::ToWide(text, wide, units);
    SetDlgItemTextW(window, item, wide);
}

void OnInitDialog(HWND window) {
    extraction.dialogWindow = window;
    wchar_t directory[utf8::kPathUnits];
    SetItemText(window, IDC_DIRECTORY, extraction.tempDir, directory, utf8::kPathUnits);
    SendDlgItemMessageW(window, IDC_PROGRESS_BAR, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    CenterOnScreen(window);
}

} // namespace

INT_PTR CALLBACK ProgressDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(window);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) != IDCANCEL)
            return FALSE;
        // The dialog stays up: the decoder notices the flag, reports and the worker ends the
        // dialog.
        extraction.cancelRequested = 1;
        return TRUE;
    case WM_EXTRACT_DONE:
        EndDialog(window, 1);
        extraction.dialogWindow = nullptr;
        return TRUE;
    case WM_EXTRACT_PROGRESS:
        SendDlgItemMessageW(window, IDC_PROGRESS_BAR, PBM_SETPOS, extraction.lastPercent, 0);
        return TRUE;
    case WM_EXTRACT_FILE: {
        // Taken before the name is read: a name written after this gets a message of its own.
        extraction.fileNamePosted = 0;
        __atomic_signal_fence(__ATOMIC_SEQ_CST);
        // At most 100 bytes of UTF-8, never more units than that.
        wchar_t name[sizeof extraction.currentFileName];
        SetItemText(window, IDC_FILE, extraction.currentFileName, name, sizeof name / sizeof *name);
        return TRUE;
    }
    case WM_EXTRACT_BOX: {
        const BoxRequest* request = reinterpret_cast<const BoxRequest*>(lParam);
        MessageBoxW(window, request->text, request->caption, request->icon);
        return TRUE;
    }
    }
    return FALSE;
}
