// The Destination page: proposes the destination, lets the user type or browse for another, and
// on Next checks that it exists (or may be created), that its disk can be measured and that the
// disk has room for the plan. It is the only page that ever refuses to be left.
#include "wizard.h"

#include <shlobj.h>

#include "resource.h"
#include "text.h"
#include "wizard_rules.h"

// The page's message about the destination and the folder browser's wide texts, which the shell
// holds while its dialog is open. Kept out of the stack, where with the paths beside them they
// would need a probed frame on x86.
struct DestinationTexts {
    char message[kMessageSize];
    WCHAR prompt[kMessageSize], displayName[MAX_PATH];
};
static DestinationTexts g_page;

static int PageMessage(HWND page, const char* text, UINT type) {
    return ShowMessage(page, text, type);
}

static bool IsSameText(const char* a, const char* b) {
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

// Whether the text names an existing directory: it can be made the current directory. The
// process's own current directory is put back at once.
static bool DirectoryExists(const char* dir) {
    WCHAR saved[utf8::kPathUnits], wide[utf8::kPathUnits];
    saved[0] = 0;
    GetCurrentDirectoryW(utf8::kPathUnits, saved);
    BOOL exists = Widen(dir, wide, utf8::kPathUnits) && SetCurrentDirectoryW(wide);
    SetCurrentDirectoryW(saved);
    return exists != FALSE;
}

// The destination box's text, cut after kPathUnitLimit units as the box gives it to a buffer of a
// path: what is longer is no path Windows would accept, and is judged so as it stands there.
static void ReadDestinationBox(HWND page, char* dir) {
    WCHAR wide[utf8::kPathUnits];
    wide[0] = 0;
    GetDlgItemTextW(page, IDC_DESTINATION_EDIT, wide, utf8::kPathUnits);
    if (!Narrow(wide, dir, kPathCapacity))
        dir[0] = 0;
}

// Next: a text with no canonical spelling on a drive is refused at once; then question, storage,
// measurement. Returns the
// page's answer (1 refuses).
static LONG CheckDestination(HWND page) {
    char typed[kPathCapacity], dir[kPathCapacity];
    char* message = g_page.message;
    ReadDestinationBox(page, typed);

    if (!CanonicalDestination(typed, dir)) {
        FormatText(message, kMessageSize, LoadText(IDS_INVALID_DESTINATION), typed);
        PageMessage(page, message, MB_ICONWARNING);
        return 1;
    }
    // What is asked about and installed to is shown: the one spelling the directory will have.
    SetItemText(page, IDC_DESTINATION_EDIT, dir);
    if (!IsSameText(dir, g_setup.CheckedDestination) && !DirectoryExists(dir)) {
        // Nothing is created now: the installation run makes the directory.
        FormatText(message, kMessageSize, LoadText(IDS_CREATE_DIRECTORY), dir);
        if (PageMessage(page, message, MB_YESNO | MB_ICONQUESTION) == IDNO)
            return 1;
    }
    CopyTextFits(g_setup.DestDir, dir, kPathCapacity);
    CopyTextFits(g_setup.CheckedDestination, dir, kPathCapacity);
    UINT icon = DestinationRefusal(dir, message);
    if (icon) {
        PageMessage(page, message, icon);
        return 1;
    }
    return 0;
}

// The browser starts at the box's text; the folder chosen replaces it.
static void OnBrowse(HWND page) {
    char typed[kPathCapacity], dir[kPathCapacity];
    ReadDestinationBox(page, typed);
    const char* title = LoadText(IDS_CHOOSE_DIRECTORY);
    if (BrowseForFolder(page, title, title, dir, 0, typed) == 1)
        SetItemText(page, IDC_DESTINATION_EDIT, dir);
}

INT_PTR CALLBACK DestinationPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        FillAppName(page, IDC_DESTINATION_TEXT);
        char dir[kPathCapacity];
        if (!CanonicalDestination(g_setup.DestDir, dir))
            CopyTextFits(dir, g_setup.DestDir, sizeof dir); // shown as given, refused on Next
        SetItemText(page, IDC_DESTINATION_EDIT, dir);
        return FALSE;
    }
    if (message == WM_COMMAND && wParam == IDC_BROWSE) {
        OnBrowse(page);
        return FALSE;
    }
    switch (PageNotification(message, lParam)) {
    case kPageSetActive:
        SendDlgItemMessageW(page, IDC_DESTINATION_EDIT, EM_SETSEL, 0, -1);
        StyleNextAsDefault();
        SetFocus(GetDlgItem(page, IDC_DESTINATION_EDIT));
        return FALSE;
    case kPageKillActive:
        // Back validates and stores nothing; an edited text waits in the box for the next visit.
        AnswerKillActive(page, wParam == kLeaveNext ? CheckDestination(page) : 0);
        return TRUE;
    default:
        return FALSE;
    }
}

struct BrowsePair {
    const char* caption;
    const char* initial;
};

int CALLBACK BrowseCallback(HWND window, UINT event, LPARAM value, LPARAM data) {
    const BrowsePair* pair = reinterpret_cast<const BrowsePair*>(data);
    if (event == BFFM_INITIALIZED) {
        CenterWindow(window);
        SetWindowTextUtf8(window, pair->caption);
        WCHAR selection[utf8::kPathUnits];
        if (pair->initial && Widen(pair->initial, selection, utf8::kPathUnits))
            SendMessageW(window, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(selection));
    } else if (event == BFFM_SELCHANGED && value) {
        // OK only for a selection that is a directory on a disk.
        WCHAR path[MAX_PATH];
        BOOL isPath = SHGetPathFromIDListW(reinterpret_cast<LPCITEMIDLIST>(value), path);
        SendMessageW(window, BFFM_ENABLEOK, 0, isPath);
    }
    return 0;
}

int BrowseForFolder(HWND owner, const char* caption, const char* prompt, char* result,
                    int networkRoot, const char* initial) {
    LPITEMIDLIST root = nullptr;
    if (networkRoot)
        SHGetSpecialFolderLocation(owner, CSIDL_NETWORK, &root);
    Widen(prompt, g_page.prompt, kMessageSize);
    BrowsePair pair = {caption, initial};
    BROWSEINFOW info;
    FillBytes(&info, 0, sizeof info);
    info.hwndOwner = owner;
    info.pidlRoot = root;
    info.pszDisplayName = g_page.displayName;
    info.lpszTitle = g_page.prompt;
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    info.lpfn = BrowseCallback;
    info.lParam = reinterpret_cast<LPARAM>(&pair);
    LPITEMIDLIST chosen = SHBrowseForFolderW(&info);
    int picked = 0;
    if (chosen) {
        // The result buffer is only written when the shell gives a whole path.
        WCHAR path[MAX_PATH];
        char text[kPathCapacity];
        if (SHGetPathFromIDListW(chosen, path) && Narrow(path, text, sizeof text)) {
            CopyTextFits(result, text, kPathCapacity);
            picked = 1;
        }
    }
    FreeItemList(root);
    FreeItemList(chosen);
    return picked;
}
