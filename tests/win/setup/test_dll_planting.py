"""DLLs planted where a package runs are never loaded. A package is run from a Downloads folder
full of other files, with the system's temporary folder open to every program of the user, and
Setup.exe runs from a folder that the package's own files share: bait DLLs named like the system
DLLs that the programs, the common controls and the shell load lie in all three places, and Wine
is told to prefer such files to its own. The whole road, package to finish, must leave no marker.
"""
import os
import re
import pathlib
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import test_wizard  # noqa: E402
from test_wizard import EXAMPLE, TO_CONFIRM, WizardBase, uidriver  # noqa: E402
import winetest  # noqa: E402
from winetest import MKINSTALL, WIN_TESTS, windows_path  # noqa: E402

BAIT = WIN_TESTS / "bait.dll"
# None is a KnownDLL on Windows, so a search that reaches the folders above finds them there (a
# KnownDLL such as imm32, rpcrt4 or shcore never is, planted or not): what the programs
# import or load, what the common controls, the shell and the folder browser pull in at run time,
# and what Wine's own user interface brings along (found with WINEDEBUG=+loaddll on the road).
BAIT_NAMES = (
    "comctl32", "version", "uxtheme", "dwmapi", "cryptbase", "userenv", "propsys", "profapi",
    "winmm", "msimg32", "oleacc", "riched20", "riched32", "msftedit", "usp10", "winspool",
    "mpr", "netapi32", "shdocvw", "ieframe", "urlmon", "wininet", "iertutil", "sspicli",
    "secur32", "bcrypt", "ntmarta", "apphelp", "dbghelp", "wldp", "cfgmgr32", "devobj",
    "linkinfo", "ntshrui", "cscapi", "srvcli", "wkscli", "samcli", "windowscodecs",
    "explorerframe", "duser", "dui70", "textinputframework", "coremessaging", "wintypes",
    "xmllite", "uiautomationcore", "actxprxy", "hhctrl", "mlang", "hid",
)
# Tell Wine to take a file of these names from wherever the search finds it, before its own.
OVERRIDES = ",".join(BAIT_NAMES) + "=n,b"


def plant(folder):
    folder.mkdir(parents=True, exist_ok=True)
    for name in BAIT_NAMES:
        shutil.copy(BAIT, folder / (name + ".dll"))


def markers(folder):
    """{marker name: (bait path, program path, "static" or "dynamic")}."""
    return {p.name: tuple(p.read_bytes().decode("latin-1").split("\r\n")[:3])
            for p in folder.iterdir()}


def own_imports():
    """The DLLs the shipped programs name in their import tables."""
    names = set()
    for exe in ("install.exe", "setup.exe"):
        dump = subprocess.run([winetest.ARCH_FACTS["objdump"], "-p", str(winetest.WIN_BIN / exe)],
                              check=True, stdout=subprocess.PIPE, text=True).stdout
        names |= {m.lower() for m in re.findall(r"DLL Name: (\S+)", dump)}
    return names


def planted_loads(found):
    """The loads that count against the programs: every load by LoadLibrary or a delayed import,
    and every import of a program's own table. What the system DLLs that a program imports import
    in turn, at process start before the program's first instruction, does not: Windows resolves
    those inside its KnownDLLs, where Wine (told to prefer files of these names) searches the
    program's folder, and no program can change that (Wine's user32 brings version.dll so)."""
    ours = own_imports()
    return {name: how for name, how in found.items()
            if how[2:] != ("static",) or name.rsplit(".", 2)[0].lower() in ours}


class PlantedDlls(WizardBase):
    def planted_package(self, name):
        """The example packed with bait inside, lying in a Downloads folder full of bait, beside a
        temporary folder full of bait; returns (package, downloads, temp, markers, env)."""
        out = winetest.scratch_dir(name)
        downloads, temp, marked = out / "Downloads", out / "Temp", out / "markers"
        marked.mkdir()
        plant(downloads)
        plant(temp)
        # The package's own files lie beside Setup.exe in the extraction folder; a planter who
        # races the extraction puts his there too.
        payload = out / "payload"
        shutil.copytree(EXAMPLE, payload)
        plant(payload)
        pkg = downloads / "orvendel-setup.exe"
        subprocess.run([str(MKINSTALL), "pack", str(payload), "-o", str(pkg), "-q", "--arch",
                        winetest.ARCH], check=True)
        env = {"KIT_BAIT_MARKERS": windows_path(marked), "KIT_DLLOVERRIDES": OVERRIDES}
        return pkg, downloads, temp, marked, env

    def test_package_to_finish_loads_no_planted_dll(self):
        pkg, downloads, temp, marked, env = self.planted_package("planted")
        log = os.environ.get("KIT_LOADDLL_LOG")
        if log:
            env["KIT_WINEDEBUG"] = "+loaddll"
        errors = open(log, "wb") if log else None
        try:
            code, r = uidriver.run_program_with_driver(pkg, [windows_path(temp)], [
                "wait #32770 Welcome 60000",
            ] + TO_CONFIRM[1:] + [
                "click 6",
                "wait #32770 Setup 60000",
                "snap planted-finish",
                "click 1",
                "wait Notepad readme* 30000",
                "close",
            ], timeout=300, cwd=downloads, env=env, stderr=errors)
        finally:
            if errors:
                errors.close()
        self.assertEqual(planted_loads(markers(marked)), {})
        self.assertDriver(r)
        self.assertEqual(code, 0)
        self.assertTrue((test_wizard.DEST_UNIX / "quillard.exe").exists())

    def test_silent_install_loads_no_planted_dll(self):
        # A silent run makes no window and leaves the window libraries unloaded: nothing else may
        # come to ask for them by name from the folders around it.
        pkg, downloads, temp, marked, env = self.planted_package("planted-silent")
        code, _ = winetest.run_exit_code([windows_path(pkg), windows_path(temp), "/S"],
                                         timeout=300, cwd=downloads, env=env)
        self.assertEqual(planted_loads(markers(marked)), {})
        self.assertEqual(code, 0)
        self.assertTrue((test_wizard.DEST_UNIX / "quillard.exe").exists())

    def test_bait_leaves_its_marker(self):
        # The check above proves something only if a loaded bait does leave its marker.
        marked = winetest.scratch_dir("bait-works")
        folder = winetest.scratch_dir("bait-folder")
        shutil.copy(BAIT, folder / "msimg32.dll")
        r = winetest.wine("rundll32.exe", windows_path(folder / "msimg32.dll") + ",Probe",
                          timeout=60, env={"KIT_BAIT_MARKERS": windows_path(marked),
                                           "KIT_DLLOVERRIDES": "msimg32=n,b"})
        self.assertEqual([how[2] for how in markers(marked).values()], ["dynamic"], r)


if __name__ == "__main__":
    winetest.main()
