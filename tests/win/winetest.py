"""Shared support for the Wine suites: paths, running programs under the kit's prefix, screenshots."""
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(os.environ.get("KIT_ROOT", pathlib.Path(__file__).resolve().parents[2]))
BUILD = pathlib.Path(os.environ.get("KIT_BUILD_ROOT", ROOT / "build"))
WIN_BIN = pathlib.Path(os.environ.get("KIT_WIN_BIN", BUILD / "win" / "bin"))
WIN_TESTS = pathlib.Path(os.environ.get("KIT_WIN_TESTS", BUILD / "win" / "tests"))
MKINSTALL = pathlib.Path(os.environ.get("KIT_MKINSTALL", BUILD / "host" / "bin" / "mkinstall"))
WINE_RUN = ROOT / "scripts" / "wine-run"
SHIPPED = ("install.exe", "install_xz.exe", "setup.exe", "waitexec.exe", "remove.exe")

# The architecture this run tests (set by the CTest entry; wine-env picks the same default).
ARCH = os.environ.get("KIT_WINE_ARCH", "x86")
# What differs between the architectures, in one place. Each has a prefix of its own, made with its
# own WINEARCH, so a program sees its native view there: "C:\Program Files" and the registry without
# redirection for both.
ARCH_FACTS = {
    "x86": {"objdump": "i686-w64-mingw32-objdump", "pe_magic": 0x10B, "machine": 0x14C},
    "x64": {"objdump": "x86_64-w64-mingw32-objdump", "pe_magic": 0x20B, "machine": 0x8664},
}[ARCH]
# A suite run with KIT_WINE_LOCALE (en, ja or ru) uses that locale's prefix (scripts/wine-env).
LOCALE = os.environ.get("KIT_WINE_LOCALE", "")
PREFIX = BUILD / ("wineprefix-" + ARCH + ("-" + LOCALE if LOCALE else ""))
DRIVE_C = PREFIX / "drive_c"
DOSDEVICES = PREFIX / "dosdevices"
SCREENSHOTS = BUILD / "screenshots" / ARCH


def windows_path(path):
    """The path as a Windows program under Wine sees it (Wine maps / to drive Z:)."""
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")


def wine(program, *args, timeout=120, cwd=None, env=None, stdin=None):
    """Runs a Windows program to its end; returns CompletedProcess with bytes stdout/stderr.

    The exit code is Windows' full 32-bit code (wine-run passes it through as the low 8 bits only
    on Unix, so the suites read codes above 255 with exit_code())."""
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    full_env["WINE_TIMEOUT"] = str(timeout)
    return subprocess.run([str(WINE_RUN), str(program), *map(str, args)], cwd=cwd, env=full_env,
                          stdin=subprocess.DEVNULL if stdin is None else stdin,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout + 30)


def run_exit_code(command_line, timeout=120, cwd=None, env=None):
    """Runs a Windows command line through spawn.exe; returns (full exit code, child's stdout)."""
    r = wine(WIN_TESTS / "spawn.exe", *command_line, timeout=timeout, cwd=cwd, env=env)
    out = r.stdout.replace(b"\r\n", b"\n")
    head, sep, tail = out.rpartition(b"\nEXIT:")
    if not sep:
        raise AssertionError("spawn.exe failed (status %d): %r %r" % (r.returncode, out,
                                                                       r.stderr[-2000:]))
    return int(tail.strip()), head


def scratch_dir(name):
    """A fresh directory under build/ for one test's files."""
    base = BUILD / "test-tmp"
    base.mkdir(parents=True, exist_ok=True)
    return pathlib.Path(tempfile.mkdtemp(prefix=name + "-", dir=base))


def tmpfs(test, size):
    """A real small disk: a tmpfs of SIZE (such as "64k") mounted for TEST's life; the test is
    skipped, saying why, where none can be mounted (mounting needs root)."""
    mount = scratch_dir("tmpfs") / "mnt"
    mount.mkdir()
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", str(mount)],
                             stderr=subprocess.PIPE)
    if mounted.returncode != 0:
        test.skipTest("cannot mount a tmpfs here: %s" % mounted.stderr.decode().strip())
    test.addCleanup(subprocess.run, ["umount", "-l", str(mount)])
    return mount


def screenshot(name):
    """Saves the whole X display as build/screenshots/ARCH/NAME.png and returns the path; a
    screenshot that cannot be taken is an error, never a quiet gap among the artifacts.

    The image is the root window's, as the X server shows it (ImageMagick's import). xwd is not
    used: Wine gives every top-level window a colormap of its own, and xwd, which then rebuilds
    the image window by window, leaves a window that lies wholly inside another one black, such
    as a message box over a progress dialog, however long it has been painted."""
    SCREENSHOTS.mkdir(parents=True, exist_ok=True)
    out = SCREENSHOTS / (name + ".png")
    display = os.environ.get("DISPLAY") or _started_display()
    if not display:
        raise AssertionError("screenshot %s: no display" % name)
    taken = subprocess.run(["import", "-silent", "-window", "root", str(out)],
                           env=dict(os.environ, DISPLAY=display), stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE)
    if taken.returncode != 0 or not out.exists():
        raise AssertionError("screenshot %s: import failed on %s: %s"
                             % (name, display, taken.stderr.decode(errors="replace")))
    return out


def assert_painted(test, shot, area):
    """Fails TEST unless AREA (left, top, right, bottom, in pixels) of the screenshot SHOT shows
    a painted window: a light face with something drawn on it, not one dark colour."""
    left, top, right, bottom = area
    measured = subprocess.run(
        ["convert", str(shot), "-crop", "%dx%d+%d+%d" % (right - left, bottom - top, left, top),
         "+repage", "-colorspace", "gray", "-format", "%[fx:mean] %[fx:standard_deviation]",
         "info:"], stdout=subprocess.PIPE, check=True)
    mean, spread = map(float, measured.stdout.split())
    test.assertTrue(mean > 0.25 and spread > 0,
                    "%s: the area %s is not painted (brightness %.3f, spread %.3f)"
                    % (shot.name, area, mean, spread))


def _started_display():
    """The display wine-prefix started for this architecture, when the caller has none."""
    f = BUILD / "wine-state" / ARCH / "display"
    return f.read_text().strip() if f.exists() else None


def _selected(suite, only, excluded):
    """The cases of SUITE that this entry runs: KIT_SUITE_ONLY names cases (Class.test_name, by commas)
    that has an entry of its own, KIT_SUITE_EXCLUDE lists those the main entry leaves to theirs."""
    out = unittest.TestSuite()
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            out.addTests(_selected(item, only, excluded))
            continue
        name = "%s.%s" % (type(item).__name__, item._testMethodName)
        if (only and name in only.split(",")) or (not only and name not in excluded):
            out.addTest(item)
    return out


SKIP_EXIT = 77  # CTest's SKIP_RETURN_CODE for the Wine entries


def main():
    """Runs the module's cases. Exits 1 when a case failed; 77 (a skip in CTest's summary) when
    none failed but one skipped, with the reasons printed; 0 when every case ran and passed."""
    only = os.environ.get("KIT_SUITE_ONLY", "")
    excluded = set(filter(None, os.environ.get("KIT_SUITE_EXCLUDE", "").split(",")))
    suite = _selected(unittest.defaultTestLoader.loadTestsFromModule(sys.modules["__main__"]),
                      only, excluded)
    if suite.countTestCases() == 0:
        print("no case selected (KIT_SUITE_ONLY=%r)" % only)
        sys.exit(1)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    if result.skipped:
        for case, reason in result.skipped:
            print("skipped: %s: %s" % (case.id(), reason))
        sys.exit(SKIP_EXIT)
    sys.exit(0)
