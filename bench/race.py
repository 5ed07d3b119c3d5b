"""The end-to-end race under Wine: one generated payload packed by the kit and by NSIS, like against
like, each run three times into a fresh directory with a setup that does nothing:
  - with progress UI: our package (progress dialog, then Setup.exe) against NSIS's instfiles page
    closing itself (AutoCloseWindow);
  - silent: our /S against NSIS's /S;
and the same for a tiny payload, where only the fixed cost of starting shows. Prints wall times and
package bytes side by side for the architecture of this run (KIT_WINE_ARCH).
Then the whole-folder copy: trees of 1,732 and 20,000 small files installed by the real Setup.exe
from one line `%0\app\*,%1\app,SIZE` against NSIS's `File /r` of the same tree (gzip against
zlib), each into a fresh directory:
  - silent: our /S against NSIS's /S, both into the destination the script names;
  - wizard: the UI driver clicks through our wizard (welcome, licence, destination, confirmation,
    the copy, finish) and through NSIS's directory page, whose instfiles page closes itself; each
    time is the whole run, the driver's clicks included.
Neither side writes an uninstaller or a log of what it installed: like against like, the copy.
Each road twice: our default gzip payload against NSIS's `SetCompressor /SOLID zlib`, and our xz
payload against `SetCompressor /SOLID lzma` with `SetCompressorDictSize 64` (NSIS's own stubs
from Debian's nsis package; a yardstick only).

Where a tiny package's time goes (x86, warm prefix, the Wine loader timed directly rather than
through spawn.exe and wine-run, which add about a second to every road alike): silent, the kit
0.08-0.20 s against NSIS's 0.05-0.07 s; with a window, both 2.1-2.3 s. The two seconds are Wine
bringing up its window system for the first window of a process (the X11 driver, the desktop
process), paid by NSIS's page exactly as by our progress dialog; nothing of it is ours.

Where the large silent road's time went, found with a stub that wrote a timestamp at each step
(x64, both cores busy with other work): loading the theme library and the common controls
0.2-0.3 s, and with them the start of Wine's desktop process, though a silent run makes no
window; extraction 0.3-1.1 s; Setup.exe 0.01-0.1 s; removing the temporary directory 3.5 s, or
5 ms a file. The removal was slow because every file had been written to the disk: a file
opened to be replaced (CREATE_ALWAYS) is truncated by Wine even when just made, and ext4 takes a
truncated file written afresh for one rewritten in place and writes it out at close; freeing
blocks on the disk is what cost the time (an unwritten file is unlinked in 0.03 ms). Files are
now made with CREATE_NEW, replaced only when the archive names one twice; attributes are set
only where they differ from what the new file has; a silent run loads no window library. The
removal went to 0.8 s and the whole silent road from 5.9 s to 1.6 s in those conditions, where
NSIS took 2.5 s (it removes nothing, but starts the desktop process)."""
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "win"))
import winetest  # noqa: E402
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from payloads import make_tree  # noqa: E402
from winetest import MKINSTALL, WIN_TESTS, windows_path  # noqa: E402
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "ui"))
import uidriver  # noqa: E402

RUNS = 3
# The whole-folder race's trees: (files, bytes, runs); small files, as applications ship them.
FOLDER_TREES = [(1732, 6 << 20, 3), (20000, 60 << 20, 2)]
WORK = winetest.BUILD / "bench" / ("race-" + winetest.ARCH)
NSIS_DIR = "nsis-race"  # below C:\, made fresh before every run
KIT_DIR = "kit-race"  # the same for our whole-folder installation


def our_folder(tree, folder):
    shutil.copytree(tree, folder / "files")
    (folder / "setup.inf").write_bytes(b"[Private]\r\nApplicationName=Race\r\n")
    (folder / "license.txt").write_bytes(b"Race\r\n")
    # A setup that ends at once, without a runtime: as light as NSIS's empty section.
    shutil.copy(WIN_TESTS / "idle_setup.exe", folder / "Setup.exe")


# Like against like: our default gzip payload against NSIS's DEFLATE, our xz payload against
# NSIS's LZMA at its best.
NSIS_COMPRESSOR = {"gzip": ["SetCompressor /SOLID zlib"],
                   "xz": ["SetCompressor /SOLID lzma", "SetCompressorDictSize 64"]}


def nsis_script(tree, out, path, compress):
    target = "amd64-unicode" if winetest.ARCH == "x64" else "x86-unicode"
    path.write_text("\n".join([
        "Target %s" % target] + NSIS_COMPRESSOR[compress] + [
        'OutFile "%s"' % out,
        'InstallDir "C:\\%s"' % NSIS_DIR,
        "RequestExecutionLevel user",
        "AutoCloseWindow true",
        "Page instfiles",
        "Section",
        '  SetOutPath "$INSTDIR"',
        '  File /r "%s/*.*"' % tree,
        "SectionEnd",
        ""]))


def timed(command):
    start = time.monotonic()
    code, _ = winetest.run_exit_code(command, timeout=600)
    elapsed = time.monotonic() - start
    if code != 0:
        raise SystemExit("race: %s ended with %d" % (command, code))
    return elapsed


def race(name, tree, compress):
    ours_dir = WORK / (name + "-ours")
    if not ours_dir.exists():
        our_folder(tree, ours_dir)
    ours = WORK / (name + "-kit-" + compress + ".exe")
    subprocess.run([str(MKINSTALL), "pack", "-q", str(ours_dir), "-o", str(ours), "--arch",
                    winetest.ARCH, "--compress", compress], check=True)
    nsis = WORK / (name + "-nsis-" + compress + ".exe")
    script = WORK / (name + "-" + compress + ".nsi")
    nsis_script(tree, nsis, script, compress)
    subprocess.run(["makensis", "-V1", str(script)], check=True)
    fresh = winetest.DRIVE_C / NSIS_DIR
    roads = [("progress UI", [windows_path(ours)], [windows_path(nsis)]),
             ("silent", [windows_path(ours), "/S"], [windows_path(nsis), "/S"])]
    rows = []
    for road, ours_command, nsis_command in roads:
        times = {"kit": [], "NSIS": []}
        for _ in range(RUNS):
            times["kit"].append(timed(ours_command))
            shutil.rmtree(fresh, ignore_errors=True)
            times["NSIS"].append(timed(nsis_command))
            shutil.rmtree(fresh, ignore_errors=True)
        rows.append((road, times))
    print("%s payload (%s), %s against NSIS %s, %s under Wine:" % (
        name, describe(tree), compress, "lzma" if compress == "xz" else "zlib", winetest.ARCH))
    print("  package bytes: kit %s, NSIS %s (kit/NSIS %.3f)" % (
        "{:,}".format(ours.stat().st_size), "{:,}".format(nsis.stat().st_size),
        ours.stat().st_size / nsis.stat().st_size))
    for road, times in rows:
        kit, other = statistics.median(times["kit"]), statistics.median(times["NSIS"])
        print("  %-12s kit %s s, NSIS %s s (medians kit %.2f, NSIS %.2f, kit/NSIS %.2f)" % (
            road + ":", " ".join("%.2f" % t for t in times["kit"]),
            " ".join("%.2f" % t for t in times["NSIS"]), kit, other, kit / other))
    sys.stdout.flush()


def folder_package(tree, folder, out):
    """Our package: the real Setup.exe with a script that copies the tree in one line."""
    shutil.copytree(tree, folder / "app")
    total = sum(p.stat().st_size for p in tree.rglob("*") if p.is_file())
    (folder / "setup.inf").write_bytes((
        "[Private]\r\nApplicationName=Race\r\nDefaultDirectory=C:\\%s\r\n\r\n"
        "[CreateDirs]\r\n%%1\r\n\r\n[CopyFiles]\r\n%%0\\app\\*,%%1\\app,%d\r\n"
        % (KIT_DIR, total)).encode())
    (folder / "license.txt").write_bytes(b"Race\r\n")
    shutil.copy(winetest.WIN_BIN / "setup.exe", folder / "Setup.exe")
    subprocess.run([str(MKINSTALL), "pack", "-q", str(folder), "-o", str(out), "--arch",
                    winetest.ARCH], check=True)


def folder_nsis(tree, out, path):
    target = "amd64-unicode" if winetest.ARCH == "x64" else "x86-unicode"
    path.write_text("\n".join([
        "Target %s" % target, "SetCompressor /SOLID zlib",
        'Name "Race"',
        'OutFile "%s"' % out,
        'InstallDir "C:\\%s"' % NSIS_DIR,
        "RequestExecutionLevel user",
        "AutoCloseWindow true",
        "Page directory",
        "Page instfiles",
        "Section",
        '  SetOutPath "$INSTDIR\\app"',
        '  File /r "%s/*.*"' % tree,
        "SectionEnd",
        ""]))
    subprocess.run(["makensis", "-V1", str(path)], check=True)


# The wizards clicked through to their ends by the UI driver.
KIT_WIZARD = [
    "wait #32770 Welcome 120000", "click 6",
    'wait #32770 "Software License Agreement"', "click 1002", "click 6",
    'wait #32770 "Choose Destination Location"', "click 6", "msgbox Setup yes",
    'wait #32770 "Confirm Your Selections"', "click 6",
    "wait #32770 Setup 900000", "click 1",
    "ended"]
NSIS_WIZARD = ['wait #32770 "Race Setup*" 120000', "click 1", "ended 900000"]


def driven(package, script):
    start = time.monotonic()
    code, result = uidriver.run_program_with_driver(package, [], script, timeout=900)
    elapsed = time.monotonic() - start
    if code != 0 or result.code != 0:
        raise SystemExit("race: %s ended with %d: %s" % (package, code, result))
    return elapsed


def folder_race(files, total, runs):
    tree = WORK / ("small-%d" % files)
    make_tree(tree, total, files, seed=files)
    what = describe(tree)
    ours = WORK / ("small-%d-kit.exe" % files)
    folder_package(tree, WORK / ("small-%d-ours" % files), ours)
    nsis = WORK / ("small-%d-nsis.exe" % files)
    folder_nsis(tree, nsis, WORK / ("small-%d.nsi" % files))
    shutil.rmtree(tree)
    fresh = {"kit": winetest.DRIVE_C / KIT_DIR, "NSIS": winetest.DRIVE_C / NSIS_DIR}
    roads = [("silent", lambda: timed([windows_path(ours), "/S"]),
              lambda: timed([windows_path(nsis), "/S"])),
             ("wizard", lambda: driven(ours, KIT_WIZARD), lambda: driven(nsis, NSIS_WIZARD))]
    print("whole folder, %s, gzip against NSIS zlib, %s under Wine:" % (
        what, winetest.ARCH))
    for road, kit_run, nsis_run in roads:
        times = {"kit": [], "NSIS": []}
        for _ in range(runs):
            for side, run in (("kit", kit_run), ("NSIS", nsis_run)):
                shutil.rmtree(fresh[side], ignore_errors=True)
                times[side].append(run())
                copied = sum(1 for p in fresh[side].rglob("*") if p.is_file())
                if copied != files:
                    raise SystemExit("race: %s installed %d of %d files" % (side, copied, files))
                shutil.rmtree(fresh[side], ignore_errors=True)
        kit, other = statistics.median(times["kit"]), statistics.median(times["NSIS"])
        print("  %-12s kit %s s, NSIS %s s (medians kit %.2f, NSIS %.2f, kit/NSIS %.2f)" % (
            road + ":", " ".join("%.2f" % t for t in times["kit"]),
            " ".join("%.2f" % t for t in times["NSIS"]), kit, other, kit / other))
        sys.stdout.flush()


def describe(tree):
    files = [p for p in tree.rglob("*") if p.is_file()]
    return "%d files, %s bytes" % (len(files), "{:,}".format(sum(p.stat().st_size for p in files)))


def main():
    if not shutil.which("makensis"):
        raise SystemExit("race: makensis is missing (Debian's nsis package)")
    shutil.rmtree(WORK, ignore_errors=True)
    WORK.mkdir(parents=True)
    large = WORK / "tree"
    make_tree(large, 50 << 20, 720, seed=20261212)
    tiny = WORK / "tiny"
    make_tree(tiny, 4 << 10, 3, seed=7)
    for compress in ("gzip", "xz"):
        race("50 MB", large, compress)
        race("tiny", tiny, compress)
    for files, total, runs in FOLDER_TREES:
        folder_race(files, total, runs)


if __name__ == "__main__":
    main()
