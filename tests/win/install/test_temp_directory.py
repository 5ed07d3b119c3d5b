"""The package's temporary directory under Wine: what may write in it while an elevated Setup.exe
runs from it, a real racing writer against Setup.exe, and its removal when programs that Setup.exe
started still stand in it, for packages started the way a user starts them."""
import os
import pathlib
import random
import re
import shutil
import subprocess
import time
import unittest

import winetest
from winetest import WIN_BIN, WIN_TESTS, windows_path

STUB = WIN_BIN / "install.exe"
PROBE = WIN_TESTS / "setup_probe.exe"
RACER = WIN_TESTS / "racer.exe"
PLAIN_SETUP = WIN_TESTS / "plain_setup.exe"
EXAMPLE = WIN_BIN.parent / "examples" / "orvendel"
# The system's control settings: the renames and deletions to run at the next start are a value
# below it, looked for by name.
CONTROL_KEY = r"HKLM\System\CurrentControlSet\Control"
LEFT_FOR_RESTART = "could not remove the temporary directory, left for removal at restart: "
# Who a DACL entry names, in SDDL: everyone, the users, the authenticated users.
BROAD_TRUSTEES = ("WD", "BU", "AU")


def pack(tree, out, setup=PROBE):
    subprocess.run([str(winetest.MKINSTALL), "pack", "-q", str(tree), "-o", str(out), "--stub",
                    str(STUB), "--setup", str(setup)], check=True, timeout=300)
    return out


def minimal_tree(tree):
    """A folder that mkinstall packs: a script and a licence."""
    tree.mkdir(exist_ok=True)
    (tree / "setup.inf").write_bytes(b"[Private]\r\n")
    (tree / "license.txt").write_bytes(b"Licence text\r\n")
    return tree


def log_lines(log):
    """The log's lines without their time stamps."""
    return [line[20:] for line in log.read_text(encoding="utf-8-sig").splitlines()]


def aces(sddl):
    """The DACL's entries of an SDDL text, each as its fields."""
    dacl = sddl.split("D:", 1)[1] if "D:" in sddl else ""
    return [ace.split(";") for ace in re.findall(r"\(([^)]*)\)", dacl)]


def pending_removals():
    """The paths the system deletes at its next start (PendingFileRenameOperations), upper-cased."""
    r = winetest.wine("reg", "query", CONTROL_KEY, "/v", "PendingFileRenameOperations", "/s")
    text = r.stdout.decode("latin-1")
    found = re.search(r"REG_MULTI_SZ\s+(.*)", text)
    if not found:
        return []
    return [p.upper().replace("\\??\\", "") for p in found.group(1).strip().split("\\0") if p]


class TempDirectory(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A fresh prefix links the desktop folder to the home directory; keep shortcuts inside.
        for desktop in winetest.DRIVE_C.glob("users/*/Desktop"):
            if desktop.is_symlink():
                desktop.unlink()
                desktop.mkdir()
        cls.work = winetest.scratch_dir("temp-directory")
        tree = minimal_tree(cls.work / "tree")
        # Incompressible megabytes behind Setup.exe (the first entry): the time they take to
        # extract is the time a writer has to swap Setup.exe that is written already.
        (tree / "payload.bin").write_bytes(random.Random(20).randbytes(6 << 20))
        cls.package = pack(tree, cls.work / "package.exe")

    def setUp(self):
        self.temp = winetest.scratch_dir("temp")
        self.log = self.temp.parent / (self.temp.name + ".log")
        self.report = self.temp.parent / (self.temp.name + ".report")

    def run_silent(self, package, env=None, timeout=120):
        env = dict(env or {}, SETUP_PROBE_REPORT=windows_path(self.report))
        r = winetest.wine(package, "/S", "/LOG=" + windows_path(self.log), windows_path(self.temp),
                          env=env, timeout=timeout)
        return r.returncode

    def test_elevated_run_extracts_where_only_administrators_and_system_write(self):
        descriptors = self.temp.parent / (self.temp.name + ".sd")
        self.assertEqual(self.run_silent(self.package, {
            "SETUP_PROBE_DESCRIPTORS": windows_path(descriptors)}), 0)
        found = dict(line.split(" ", 1) for line in descriptors.read_text().splitlines())
        # Wine keeps no descriptor of a file: it maps a DACL given at creation onto the Unix
        # permission bits and shows one rebuilt from them, in which SYSTEM and the owner get
        # everything, and it passes nothing on to the files made inside. What it can show is the
        # directory's other half: nobody else gets anything, where a directory made with the
        # inherited rights lets everyone read.
        entries = aces(found["DIR"])
        self.assertTrue(entries, found)
        self.assertEqual([e for e in entries if e[-1] in BROAD_TRUSTEES], [], found)
        self.assertEqual(list(self.temp.iterdir()), [])

    def test_a_racing_writer_never_gets_its_setup_run(self):
        marker = self.temp.parent / (self.temp.name + ".swapped")
        env = dict(os.environ, KIT_WINE_ARCH=winetest.ARCH, WINE_TIMEOUT="60",
                   RACER_MARKER=windows_path(marker))
        ready = self.temp.parent / (self.temp.name + ".ready")
        for attempt in range(3):
            racer = subprocess.Popen([str(winetest.WINE_RUN), str(RACER), windows_path(self.temp),
                                      "12", windows_path(ready)], env=env, stdout=subprocess.PIPE)
            deadline = time.monotonic() + 30
            while not ready.exists() and time.monotonic() < deadline:
                time.sleep(0.1)
            ready.unlink()  # the racer is polling before the package starts
            code = self.run_silent(self.package, {"RACER_MARKER": windows_path(marker)})
            out = racer.communicate(timeout=60)[0].decode()
            with self.subTest(attempt=attempt):
                self.assertFalse(marker.exists(), "the swapped Setup.exe ran")
                lines = log_lines(self.log)
                if code == 0:
                    self.assertTrue(self.report.exists(), lines)
                else:
                    # The writer came between the file's close and its hold: refused, never run.
                    self.assertEqual(code, 1, lines)
                    self.assertTrue(any(l.startswith("install: Error closing file: ")
                                        for l in lines), lines)
                self.assertEqual(lines[-1], "install: exit code %d" % code)
                self.assertEqual(list(self.temp.iterdir()), [])
            self.log.unlink()
            if self.report.exists():
                self.report.unlink()
            # The racer really raced. It may get through once Setup.exe runs (or not at all: the
            # system keeps a running program's file from writes), when nothing runs its bytes.
            self.assertRegex(out, r"ATTEMPTS [1-9]")

    def test_directory_still_in_use_is_left_for_restart_and_logged(self):
        # Setup.exe leaves a program running from the directory, standing in it, for longer than
        # the removal is tried: the directory and the program's file go at the next restart.
        started = time.monotonic()
        self.assertEqual(self.run_silent(self.package, {"SETUP_PROBE_LINGER": "20"}), 0)
        self.assertGreater(time.monotonic() - started, 5, "the removal was tried for a while")
        lines = log_lines(self.log)
        left = [l for l in lines if l.startswith("install: " + LEFT_FOR_RESTART)]
        self.assertEqual(len(left), 1, lines)
        directory = left[0][len("install: " + LEFT_FOR_RESTART):]
        self.assertTrue(directory.upper().startswith(windows_path(self.temp).upper() + "\\INS"))
        pending = pending_removals()
        self.assertIn(directory.upper(), pending)
        self.assertIn(directory.upper() + "\\SETUP.EXE", pending)
        self.assertEqual(lines[-1], "install: exit code 0")
        # Once the program has ended, a restart removes what was left.
        deadline = time.monotonic() + 30
        while [p for p in self.temp.iterdir()] and time.monotonic() < deadline:
            winetest.wine("wineboot", "-r")
            if [p for p in self.temp.iterdir()]:
                time.sleep(2)
        self.assertEqual(list(self.temp.iterdir()), [])

    # ---- started the way a user starts a package --------------------------------------------

    def run_as_user(self, package):
        """`wine package.exe /S` from a shell, with Wine's helpers (its menu builder among them)
        running as they would for a user; what the builder writes goes to a HOME of this run's
        own. Returns the new extraction directories left in the user's temporary directory."""
        home = winetest.scratch_dir("home")
        before = set(winetest.DRIVE_C.glob("users/*/Temp/INS*.tmp"))
        r = winetest.wine(package, "/S", "/LOG=" + windows_path(self.log), env={
            "KIT_WINE_HELPERS": "1", "HOME": str(home), "XDG_DATA_HOME": str(home / "data"),
            "XDG_CONFIG_HOME": str(home / "config")}, timeout=120)
        self.assertEqual(r.returncode, 0, log_lines(self.log))
        return set(winetest.DRIVE_C.glob("users/*/Temp/INS*.tmp")) - before

    def test_package_making_shortcuts_and_registry_values_leaves_nothing(self):
        package = pack(EXAMPLE, self.work / "orvendel.exe", setup=WIN_BIN / "setup.exe")
        self.addCleanup(self.remove_example)
        for run in range(3):
            with self.subTest(run=run):
                self.assertEqual(self.run_as_user(package), set())
                lines = log_lines(self.log)
                self.assertIn("setup: created shortcut", " ".join(lines))
                self.assertFalse([l for l in lines if LEFT_FOR_RESTART in l], lines)
            self.log.unlink()

    def test_package_with_a_plain_mingw_setup_leaves_nothing(self):
        tree = minimal_tree(self.work / "plain")
        (tree / "readme.txt").write_bytes(b"nothing to install\r\n")
        package = pack(tree, self.work / "plain.exe", setup=PLAIN_SETUP)
        for run in range(3):
            with self.subTest(run=run):
                self.assertEqual(self.run_as_user(package), set())
                self.assertFalse([l for l in log_lines(self.log) if LEFT_FOR_RESTART in l])
            self.log.unlink()

    @staticmethod
    def remove_example():
        shutil.rmtree(winetest.DRIVE_C / "Program Files" / "Orvendel", ignore_errors=True)
        for link in winetest.DRIVE_C.glob("users/*/**/Orvendel*"):
            if link.is_dir() and not link.is_symlink():
                shutil.rmtree(link, ignore_errors=True)
            else:
                link.unlink()
        winetest.wine("reg", "delete",
                      r"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Orvendel", "/f")
        winetest.wine("reg", "delete", r"HKCU\Software\Tervo", "/f")


if __name__ == "__main__":
    winetest.main()
