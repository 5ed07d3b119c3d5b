// SetupState: the one record of setup, static for the life of the process. What grows with the
// script (its text, its lists, the remove log) is held in memory allocated for its real size and
// released by ReleaseSetupMemory at the end. Every phase (start-up, wizard, installation run,
// finish) fills the members the next one reads. Plain data only, no <windows.h>: the portable code
// (script reader, path variables, plan, remove log) works on it natively too. Handles are kept as
// opaque pointers; the Win32 shell casts them.
#pragma once

#include <stdint.h>

#include "utf8.h"

// Every text inside setup is UTF-8. A path fits when Windows accepts it: at most 259 UTF-16 units
// (kPathUnitLimit), which take at most kPathCapacity bytes with the NUL; every path lives in a
// buffer of that size.
constexpr uint32_t kPathCapacity = utf8::kPathBytes;
constexpr uint32_t kPathUnitLimit = utf8::kPathUnits - 1;
// The licence is read up to this many bytes of its file (the page shows no more); the script is
// read whole, into memory allocated for its real size.
constexpr uint32_t kTextFileCapacity = 100000;
// The licence's text in UTF-8: a file in the ANSI code page takes up to three bytes for each of
// its bytes once converted.
constexpr uint32_t kTextCapacity = 3 * kTextFileCapacity;
// The largest script setup reads: its text, its lists and their copies must be addressed in 32
// bits with room to spare. A larger file is refused before anything is installed.
constexpr uint32_t kScriptFileLimit = 256u << 20;
constexpr uint32_t kTextScratchSize = 5000;
// UTF-16 units of a page caption, its NUL included (a page template's field).
constexpr uint32_t kCaptionCapacity = 100;
constexpr int32_t kMaxWizardPages = 5;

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

// A StringList in memory allocated for it once its size is known (from the script it is read
// from). Text is never null: with nothing allocated (Capacity 0) it is an empty list.
struct ListBuffer {
    char* Text;
    uint32_t Capacity;
};

// One list of the remove log, in memory that grows with what is recorded. Its text is
// Base[Start .. End) with a NUL at End (Base holds Size + 1 bytes). A forward list keeps Start at
// 0 and grows at End; a backward list keeps End at Size and grows before Start.
struct RemoveLogList {
    char* Base;
    uint32_t Size;
    uint32_t Start;
    uint32_t End;
};

// The four lists of the remove log, in the order of LogList; Lost is set when an entry could not
// be stored (memory ran out), so that a log missing an entry is never written as if whole.
struct RemoveLog {
    RemoveLogList Lists[4];
    int32_t Lost;
};

// The journal of the installation run (journal.h): its entries packed in Base[0 .. Used), in
// memory that grows with what is recorded. Lost is set when an entry could not be stored;
// RestartNeeded when a file in use is replaced only when Windows restarts.
struct RunJournal {
    uint8_t* Base;
    uint32_t Size;
    uint32_t Used;
    int32_t Lost;
    int32_t RestartNeeded;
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
    char* ScriptText;  // the whole script in UTF-8, NUL-terminated; never null (see ReleaseScript)
    char* LicenseText; // kTextCapacity + 1 bytes, allocated when the licence is read

    char ApplicationName[kPathCapacity];
    char ApplicationNameVer[kPathCapacity];
    char RemoveLogPath[kPathCapacity];
    char ViewReadmePath[kPathCapacity];
    char RunProgramCommand[kPathCapacity];
    char TextScratch[kTextScratchSize];
    uint32_t TextCursor; // offset into TextScratch

    // Lists read from the script and the plan built from them (each a StringList).
    ListBuffer CopyFilesList;
    ListBuffer CopySources;
    ListBuffer CopyTargets;
    int32_t CopyCount;
    uint64_t SpaceRequired; // 64 bits: two files of 2.5 GB need more than 4 GiB
    ListBuffer ShortcutsList;
    int32_t HasDesktopShortcuts;
    int32_t HasStartMenuShortcuts;
    int32_t HasGroupShortcuts;
    ListBuffer DirsList;
    ListBuffer RegistryList;

    RemoveLog Log;
    RunJournal Journal;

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

// Start-up values that are not zero: the InstallOptions defaults, the wizard's CurrentPage, and
// the script and its lists empty.
void SetInitialState();
// Releases the memory of the script, its lists, the licence and the remove log, leaving them
// empty; setup calls it at its end.
void ReleaseSetupMemory();
