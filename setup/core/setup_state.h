// SetupState: the one record of setup, static for the life of the process and never freed.
// Every phase (start-up, wizard, installation run, finish) fills the members the next one reads.
// Plain data only, no <windows.h>: the portable code (script reader, path variables, plan, remove
// log) works on it natively too. Handles are kept as opaque pointers; the Win32 shell casts them.
#pragma once

#include <stdint.h>

#include "utf8.h"

// Every text inside setup is UTF-8. A path fits when Windows accepts it: at most 259 UTF-16 units
// (kPathUnitLimit), which take at most kPathCapacity bytes with the NUL; every path lives in a
// buffer of that size.
constexpr uint32_t kPathCapacity = utf8::kPathBytes;
constexpr uint32_t kPathUnitLimit = utf8::kPathUnits - 1;
// The script and the licence are read up to this many bytes of the file; one more byte keeps a
// full buffer terminated.
constexpr uint32_t kTextFileCapacity = 100000;
// The file's text in UTF-8: a file in the ANSI code page takes up to three bytes for each of its
// bytes once converted.
constexpr uint32_t kTextCapacity = 3 * kTextFileCapacity;
// A list read from the script never holds more than the script itself: every kept line is followed
// in the script by at least one separator byte, which becomes its NUL in the list, and the list
// adds one final NUL. So this capacity keeps every line of a full script.
constexpr uint32_t kListCapacity = kTextCapacity + 2;
constexpr uint32_t kTextScratchSize = 5000;
// UTF-16 units of a page caption, its NUL included (a page template's field).
constexpr uint32_t kCaptionCapacity = 100;
constexpr int32_t kMaxWizardPages = 5;

// Remove-log regions. Worst case for the region of DelFiles and DelDirs: a script line of four
// characters ("x,%1") costs five bytes of the script file (converted, still five) and, read by
// [CopyFiles], [CreateShortcuts] and [CreateDirs] at once (an indented header inside another
// section is found as a header), can add three entries of a full path and CR LF each; the log's own
// path comes last.
constexpr uint32_t kRemoveEntryMax = kPathCapacity - 1 + 2;
constexpr uint32_t kRemoveFilesRegion =
    (kTextFileCapacity / 5 + 1) * 3 * kRemoveEntryMax + kRemoveEntryMax;
// For DelRegValues and DelRegKeys: a line "HKCU" (five script bytes) read as a key line gives
// "HKCU" CR LF and read as a value line "HKCU,," CR LF: 14 bytes.
constexpr uint32_t kRemoveRegRegion = (kTextFileCapacity / 5 + 1) * 14;

// The six flags set by the pages and the finish dialog; each 0 or 1.
struct InstallOptions {
    int32_t DesktopShortcut;
    int32_t StartMenuShortcut;
    int32_t ProgramGroup;
    int32_t CommonFolders;
    int32_t RunAfterSetup;
    int32_t ViewReadmeAfterSetup;
};

// What the command line asks for: install.exe passes its unattended switches on in this form.
struct UnattendedSettings {
    int32_t Silent;       // /S: no window at all, defaults for every choice, an exit code
    int32_t BadArguments; // anything else on the line, or a path that does not fit
    int32_t DestinationGiven;
    char LogPath[kPathCapacity];     // /LOG=FILE, empty for none
    char Destination[kPathCapacity]; // /D=PATH, the rest of the line
};

using WindowHandle = void*;
using InstanceHandle = void*;

#if defined(_WIN32)
#define SETUP_CALLBACK __stdcall
#else
#define SETUP_CALLBACK
#endif
// Same shape as a Win32 dialog procedure (DLGPROC).
using PageProcedure = intptr_t(SETUP_CALLBACK*)(WindowHandle, uint32_t, uintptr_t, intptr_t);

struct WizardPage {
    uint32_t TemplateId; // only the low 16 bits are used
    PageProcedure PageProc;
    uint16_t Caption[kCaptionCapacity]; // as the template holds it, for SetWindowTextW
    WindowHandle PageWindow;
};

struct PageRect {
    int32_t left, top, right, bottom;
};

// A region shared by a list that grows forward from its start and a list that grows backward from
// its end. The forward text is Region[0 .. ForwardEnd) with a NUL at ForwardEnd; the backward text
// is Region[BackwardStart .. Size) with its NUL on the byte just past the region.
template <uint32_t Size> struct RemoveLogRegion {
    char Region[Size + 1];
    uint32_t ForwardEnd;
    uint32_t BackwardStart;
    static constexpr uint32_t kSize = Size;
};

// The four lists of the remove log: DelFiles forward and DelDirs backward in the first region,
// DelRegValues forward and DelRegKeys backward in the second.
struct RemoveLog {
    RemoveLogRegion<kRemoveFilesRegion> Files;
    RemoveLogRegion<kRemoveRegRegion> Registry;
};

struct SetupState {
    // Handles.
    InstanceHandle Instance;
    WindowHandle MainWindow;
    WindowHandle WizardWindow;
    WindowHandle ProgressDialog;

    // The path variables %0 to %7.
    char SetupDir[kPathCapacity];
    char DestDir[kPathCapacity];
    char WindowsDir[kPathCapacity];
    char SystemDir[kPathCapacity];
    char ProgramFilesDir[kPathCapacity];
    char DesktopDir[kPathCapacity];
    char StartMenuDir[kPathCapacity];
    char ProgramsDir[kPathCapacity];

    // Script and texts.
    char ScriptPath[kPathCapacity];
    char FileBytes[kTextFileCapacity + 1]; // a text file as read, before its text is decoded
    char ScriptText[kTextCapacity + 1];
    char LicenseText[kTextCapacity + 1];
    char ApplicationName[kPathCapacity];
    char ApplicationNameVer[kPathCapacity];
    char RemoveLogPath[kPathCapacity];
    char ViewReadmePath[kPathCapacity];
    char RunProgramCommand[kPathCapacity];
    char TextScratch[kTextScratchSize];
    uint32_t TextCursor; // offset into TextScratch

    // Lists read from the script and the plan built from them (each a StringList).
    char CopyFilesList[kListCapacity];
    char CopySources[kListCapacity];
    char CopyTargets[kListCapacity];
    int32_t CopyCount;
    uint64_t SpaceRequired; // 64 bits: two files of 2.5 GB need more than 4 GiB
    char ShortcutsList[kListCapacity];
    int32_t HasDesktopShortcuts;
    int32_t HasStartMenuShortcuts;
    int32_t HasGroupShortcuts;
    char DirsList[kListCapacity];
    char RegistryList[kListCapacity];

    RemoveLog Log;

    InstallOptions Options;
    UnattendedSettings Unattended;

    // The wizard's members. CurrentPage starts at -1 (set at start-up, so that the record stays
    // all zero in the image and costs no file space).
    WizardPage PageTable[kMaxWizardPages];
    int32_t PageCount;
    int32_t CurrentPage;
    WindowHandle VisiblePage;
    PageRect PagePlacement;
    int32_t LicenseAccepted;
    char CheckedDestination[kPathCapacity];
};

extern SetupState g_setup;

// Start-up values that are not zero: the InstallOptions defaults and the wizard's CurrentPage.
void SetInitialState();
