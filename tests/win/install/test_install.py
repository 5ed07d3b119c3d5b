"""install.exe under Wine on Xvfb with real packages made by mkinstall: extraction, Setup.exe's start,
the temporary directory's life, the progress dialog and Cancel, damaged packages, a full disk and
the command line. A probe stands in for Setup.exe and reports what it saw (setup_probe.cpp)."""
import gzip
import io
import lzma
import os
import pathlib
import random
import re
import shutil
import subprocess
import sys
import tarfile
import time
import unittest

import winetest
from winetest import WIN_BIN, WIN_TESTS, windows_path

sys.path.insert(0, str(winetest.ROOT / "tests" / "ui"))
import uidriver  # noqa: E402

STUB = WIN_BIN / "install.exe"
STUB_XZ = WIN_BIN / "install_xz.exe"
PROBE = WIN_TESTS / "setup_probe.exe"
LAUNCH_AS = WIN_TESTS / "launch_as.exe"
SET_ENV = WIN_TESTS / "set_env.exe"
CAPTION = "Self-extracting archive"
CAPTION_EXTRACT = "Error extracting archive"
BOTH_CAPTIONS = CAPTION + "|" + CAPTION_EXTRACT
USAGE = ("Usage: install [tmp_path]\n\nWhere tmp_path is a path to temporary directory\n"
         "with enough space for holding extracted archive.")
DISK_FULL = ('Target disk is full. Please free aditional space or redirect\nto another drive using '
             'path parameter (use "-h" for help).')
EPOCH_TICKS = 116444736000000000
# A package of 2.5 GiB: beyond what a 32-bit stub can map, well inside the 4 GiB that a 64-bit
# one takes.
LARGE_PACKAGE = 5 << 29
# Wine's 32-bit loader does not start an image file of 4 GiB at all ("wine: failed to start",
# status 1): the x86 stub's own refusal of such a package cannot be seen under Wine.
ARCH_LIMITS = {"x86": {"maps_large_package": False, "starts_at_4_gib": False},
               "x64": {"maps_large_package": True, "starts_at_4_gib": True}}[winetest.ARCH]
READONLY, DIRECTORY, ARCHIVE = 0x01, 0x10, 0x20


def fnv1a(data):
    h = 1469598103934665603
    for b in data:
        h = ((h ^ b) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return h


def ticks(mtime):
    return mtime * 10_000_000 + EPOCH_TICKS


class Zeros(io.RawIOBase):
    def __init__(self, size):
        self.left = size

    def readable(self):
        return True

    def readinto(self, buffer):
        n = min(len(buffer), self.left)
        buffer[:n] = bytes(n)
        self.left -= n
        return n


def pack(tree, out, level=None, trailing_zeros=None, compress=None):
    """A package of TREE with the probe as Setup.exe. TRAILING_ZEROS = (name, size) adds a file of
    zeros at the end of the archive: large to extract, a few hundred kilobytes packed. Such a
    package is made here with zlib at level 1, since packing gigabytes takes the checked tool
    minutes."""
    if trailing_zeros is None:
        stub = STUB_XZ if compress == "xz" else STUB
        args = [str(winetest.MKINSTALL), "pack", str(tree), "-o", str(out), "--stub", str(stub),
                "--setup", str(PROBE)]
        if level is not None:
            args += ["--level", str(level)]
        if compress is not None:
            args += ["--compress", compress]
        subprocess.run(args, check=True, timeout=300)
        return out
    with open(out, "wb") as package:
        package.write(STUB.read_bytes())
        with gzip.GzipFile(fileobj=package, mode="wb", compresslevel=1, mtime=0) as payload:
            with tarfile.open(fileobj=payload, mode="w", format=tarfile.GNU_FORMAT) as tar:
                tar.add(PROBE, "Setup.exe")
                for path in sorted(tree.rglob("*")):
                    tar.add(path, path.relative_to(tree).as_posix(), recursive=False)
                name, size = trailing_zeros
                info = tarfile.TarInfo(name)
                info.size = size
                tar.addfile(info, io.BufferedReader(Zeros(size), 1 << 20))
    return out


def xz_package(gzip_package, out):
    """The same package as the xz stub with its tar in an xz stream (x86 filter, LZMA2, CRC-64),
    as liblzma makes it."""
    tar = gzip.decompress(gzip_package.read_bytes()[STUB.stat().st_size:])
    filters = [{"id": lzma.FILTER_X86}, {"id": lzma.FILTER_LZMA2, "preset": 6}]
    payload = lzma.compress(tar, check=lzma.CHECK_CRC64, filters=filters)
    out.write_bytes(STUB_XZ.read_bytes() + payload)
    return out


def mkinstall_message(package):
    """The core's verdict on a package, as mkinstall extract prints it on the host."""
    d = winetest.scratch_dir("oracle")
    r = subprocess.run([str(winetest.MKINSTALL), "extract", str(package), str(d / "out")],
                       stderr=subprocess.PIPE, timeout=120)
    return r.returncode, r.stderr.decode().strip()


# Names in Latin-1, Cyrillic, Greek, Japanese and Chinese and beyond the Basic Multilingual Plane
# (an emoji: a surrogate pair in UTF-16), in nested folders: {name: bytes, or None for a folder}.
UNICODE_TREE = {
    "café": None,
    "café/naïve résumé.txt": b"Latin-1\r\n",
    "café/Überblick": None,
    "café/Überblick/深い": None,
    "café/Überblick/深い/😀.bin": bytes(range(256)),
    "Отчёт": None,
    "Отчёт/данные.txt": b"Cyrillic\r\n",
    "Ελληνικά": None,
    "Ελληνικά/αρχείο.txt": b"Greek\r\n",
    "説明書": None,
    "説明書/日本語のファイル.txt": b"Japanese\r\n",
    "中文目录": None,
    "中文目录/文件.txt": b"Chinese\r\n",
    "😀 emoji 🎉.txt": b"beyond the BMP\r\n",
}


def tar_package(out, entries, stub=STUB):
    """A package of the stub and a gzip member holding Setup.exe (the probe) and ENTRIES, {name:
    bytes or None for a directory}, with names in UTF-8 as GNU tar writes them on Linux. A name
    given as bytes goes in as it is."""
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT, encoding="utf-8",
                      errors="surrogateescape") as tar:
        tar.add(PROBE, "Setup.exe")
        for name, data in entries.items():
            if isinstance(name, bytes):
                name = name.decode("utf-8", "surrogateescape")
            info = tarfile.TarInfo(name)
            info.mtime, info.mode = 1600000000, 0o644
            if data is None:
                info.type, info.mode = tarfile.DIRTYPE, 0o755
                tar.addfile(info)
            else:
                info.size = len(data)
                tar.addfile(info, io.BytesIO(data))
    out.write_bytes(stub.read_bytes() + gzip.compress(buffer.getvalue(), mtime=0))
    return out


def read_report(path):
    lines = path.read_text(encoding="utf-8").splitlines()
    head = dict(l.split(" ", 1) for l in lines[:2])
    entries = {}
    for line in lines[2:]:
        kind, rest = line.split(" ", 1)
        name, size, attrs, created, accessed, written, digest = rest.split("|")
        entries[name] = dict(kind=kind, size=int(size), attrs=int(attrs, 16), created=int(created),
                             accessed=int(accessed), written=int(written), digest=int(digest, 16))
    return head, entries


def unix_path(windows):
    """A path that Wine showed as Z:\\... or C:\\... as seen from Linux."""
    drive, rest = windows[0].upper(), windows[2:].replace("\\", "/")
    base = "/" if drive == "Z" else str(winetest.DRIVE_C) + "/"
    return pathlib.Path(base + rest.lstrip("/"))


def assert_temp_name(test, path, parent):
    """Made by GetTempFileNameA with prefix INST: INS, up to four hex digits, .tmp."""
    test.assertTrue(path.upper().startswith(parent.upper() + "\\"), (path, parent))
    test.assertRegex(path[len(parent) + 1:].upper(), r"^INS[0-9A-F]{1,4}\.TMP$")


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        uidriver.draw_frames()
        cls.work = winetest.scratch_dir("install")
        cls.tree = cls.work / "tree"
        cls.expected = cls.make_tree(cls.tree)
        cls.package = pack(cls.tree, cls.work / "package.exe")
        cls.gzip_start = STUB.stat().st_size

    @staticmethod
    def make_tree(tree):
        """The fixture tree; returns {windows name: (mtime, read-only, bytes or None for a dir)}."""
        rng = random.Random(4)
        files = {
            "setup.inf": (1000000000, False, b"[Private]\r\n"),
            "license.txt": (1000000000, False, b"Licence text\r\n" * 40),
            "readme.txt": (1700000000, True, b"read only\r\n"),
            "empty.bin": (0, False, b""),
            "chunk+1.bin": (1234567890, False, bytes(rng.getrandbits(8) for _ in range(51201))),
            "sub/deeper/" + "n" * 120 + ".txt": (1500000000, False, b"long name\n"),
            "rodir/inner.txt": (1600000000, True, b"inside a read-only directory\n"),
        }
        expected = {}
        for name, (mtime, ro, data) in files.items():
            path = tree / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
            os.utime(path, (mtime, mtime))
            expected[name.replace("/", "\\")] = (mtime, ro, data)
        for d, mtime in (("sub/deeper", 1400000000), ("sub", 1400000000), ("rodir", 1300000000)):
            expected[d.replace("/", "\\")] = (mtime, False, None)
        for name, (mtime, ro, data) in files.items():
            if ro:
                (tree / name).chmod(0o444)
        (tree / "rodir").chmod(0o555)
        expected["rodir"] = (1300000000, True, None)
        for d, (mtime, _, _) in ((k, v) for k, v in expected.items() if v[2] is None):
            os.utime(tree / d.replace("\\", "/"), (mtime, mtime))
        return expected

    def run_install(self, package, *args, exit_code=0, cwd=None, timeout=90, litter=False):
        """Runs a package that shows no box; returns the probe's (head, entries)."""
        report = winetest.scratch_dir("report") / "report.txt"
        env = {"SETUP_PROBE_REPORT": windows_path(report), "SETUP_PROBE_EXIT": str(exit_code)}
        if litter:
            env["SETUP_PROBE_LITTER"] = "1"
        code = uidriver.Program(package, *args, timeout=timeout, cwd=cwd, env=env).wait()
        self.assertEqual(code, 0, "install must end with 0 whatever Setup.exe returned")
        self.assertTrue(report.exists(), "Setup.exe did not run")
        return read_report(report)

    def run_failing(self, package, args, caption, text=None, cwd=None, env=None):
        """Runs a package that must show one box; returns (exit code, box text)."""
        code, r = uidriver.run_program_with_driver(package, args, [
            "msgbox \"%s\" ok" % BOTH_CAPTIONS,
            "watch #32770 \"%s\"" % BOTH_CAPTIONS,  # no second box until the stub has ended
        ], timeout=90, cwd=cwd, env=env)
        self.assertEqual(r.code, 0, r)
        boxes = r.messages()
        self.assertEqual(len(boxes), 1, r)
        self.assertEqual(boxes[0][0], caption, r)
        if text is not None:
            self.assertEqual(boxes[0][1], text, r)
        return code, boxes[0][1]

    def check_tree(self, entries):
        self.assertEqual(set(entries), set(self.expected) | {"Setup.exe"})
        for name, (mtime, ro, data) in self.expected.items():
            with self.subTest(entry=name):
                e = entries[name]
                if data is None:
                    self.assertEqual(e["kind"], "D")
                    self.assertTrue(e["attrs"] & DIRECTORY)
                    continue
                self.assertEqual(e["kind"], "F")
                self.assertEqual((e["size"], e["digest"]), (len(data), fnv1a(data)))
                self.assertEqual(e["attrs"] & (READONLY | ARCHIVE | DIRECTORY),
                                 ARCHIVE | (READONLY if ro else 0))
                self.assertEqual((e["created"], e["accessed"], e["written"]), (ticks(mtime),) * 3)
        probe = PROBE.read_bytes()
        self.assertEqual((entries["Setup.exe"]["size"], entries["Setup.exe"]["digest"]),
                         (len(probe), fnv1a(probe)))

    def assert_empty(self, directory):
        self.assertEqual(sorted(p.name for p in directory.iterdir()), [])

    # ---- success ---------------------------------------------------------------------------

    def test_extracts_runs_setup_there_and_removes_the_directory(self):
        temp = self.work / "temp dir"  # a blank in it: the path reaches install in quotes
        temp.mkdir()
        for setup_code in (0, 7):
            with self.subTest(setup_exit=setup_code):
                head, entries = self.run_install(self.package, windows_path(temp), "-h", "extra",
                                                 exit_code=setup_code, litter=setup_code != 0)
                assert_temp_name(self, head["CWD"], windows_path(temp))
                # Started with no arguments: the command line is the path alone (Wine quotes it).
                self.assertEqual(head["CMDLINE"].strip('"'), head["CWD"] + "\\Setup.exe")
                if setup_code:
                    # What Setup.exe left protected was really protected, and is gone all the same.
                    self.assertEqual(entries.pop("hidden.txt")["attrs"] & 0x03, 0x03)
                    self.assertEqual(entries.pop("litter\\deep\\locked.txt")["attrs"] & 0x07, 0x07)
                    self.assertEqual(entries.pop("system.txt")["attrs"] & 0x04, 0x04)
                    for d in ("litter", "litter\\deep"):
                        entries.pop(d)
                self.check_tree(entries)
                self.assert_empty(temp)

    def test_xz_package_installs_the_same_tree(self):
        # The probe (Setup.exe) is x86 or x64 code: its block passes the branch filter.
        package = pack(self.tree, self.work / "package-xz.exe", level=6, compress="xz")
        start = STUB_XZ.stat().st_size
        self.assertEqual(package.read_bytes()[start:start + 6], b"\xfd7zXZ\0")
        temp = self.work / "xz-temp"
        temp.mkdir()
        _, entries = self.run_install(package, windows_path(temp))
        self.check_tree(entries)
        self.assert_empty(temp)

    def test_pack_refuses_a_stub_for_the_other_payload(self):
        # Each built stub names its payload in its image; mkinstall makes no package the stub could
        # not read.
        for stub, compress, refused in [(STUB, "xz", True), (STUB_XZ, "gzip", True),
                                        (STUB, "gzip", False), (STUB_XZ, "xz", False)]:
            with self.subTest(stub=stub.name, compress=compress):
                out = self.work / ("%s-%s.exe" % (stub.stem, compress))
                r = subprocess.run([str(winetest.MKINSTALL), "pack", "-q", str(self.tree), "-o",
                                    str(out), "--stub", str(stub), "--setup", str(PROBE),
                                    "--compress", compress, "--level", "1"],
                                   stderr=subprocess.PIPE, timeout=300)
                self.assertEqual((r.returncode, out.exists()), (1, False) if refused else (0, True),
                                 r.stderr)

    def test_system_temp_directory_by_default_and_renamed_package(self):
        renamed = self.work / "another name.exe"
        shutil.copy(self.package, renamed)
        head, entries = self.run_install(renamed)
        self.assertIn("\\TEMP\\INS", head["CWD"].upper())
        self.assertIn("Setup.exe", entries)
        self.assertFalse(unix_path(head["CWD"]).exists())
        self.assertTrue(unix_path(head["CWD"]).parent.is_dir())

    def test_megabytes_of_text_and_binary(self):
        # Several windows' worth of every block kind: long matches, literals, stored blocks.
        rng = random.Random(6)
        words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
                 for _ in range(4000)]
        tree = self.work / "megabytes"
        tree.mkdir()
        files = {"text.txt": b" ".join(rng.choice(words) for _ in range(700000)),
                 "random.bin": rng.randbytes(1 << 20), "zeros.bin": bytes(3 << 20),
                 "setup.inf": b"x", "license.txt": b"x"}
        for name, data in files.items():
            (tree / name).write_bytes(data)
        package = pack(tree, self.work / "megabytes.exe")
        temp = self.work / "megabytes-temp"
        temp.mkdir()
        _, entries = self.run_install(package, windows_path(temp))
        for name, data in files.items():
            self.assertEqual((entries[name]["size"], entries[name]["digest"]), (len(data), fnv1a(data)),
                             name)
        self.assert_empty(temp)

    def test_a_name_given_twice_takes_the_later_file(self):
        # A file is created as new where its name is free; a second entry of the same name must
        # still replace the first, shorter content included.
        package = self.work / "twice.exe"
        with open(package, "wb") as out:
            out.write(STUB.read_bytes())
            with gzip.GzipFile(fileobj=out, mode="wb", mtime=0) as payload:
                with tarfile.open(fileobj=payload, mode="w", format=tarfile.GNU_FORMAT) as tar:
                    tar.add(PROBE, "Setup.exe")
                    for data, mtime in ((b"the first, longer text\r\n", 1100000000),
                                        (b"second\r\n", 1200000000)):
                        info = tarfile.TarInfo("twice.txt")
                        info.size, info.mtime, info.mode = len(data), mtime, 0o644
                        tar.addfile(info, io.BytesIO(data))
        _, entries = self.run_install(package)
        e = entries["twice.txt"]
        self.assertEqual((e["size"], e["digest"]), (8, fnv1a(b"second\r\n")))
        self.assertEqual(e["written"], ticks(1200000000))
        self.assertEqual(e["attrs"] & (READONLY | ARCHIVE), ARCHIVE)

    def test_relative_temp_path_is_made_absolute(self):
        base = winetest.scratch_dir("relative")
        (base / "rel").mkdir()
        head, _ = self.run_install(self.package, "rel", cwd=base)
        assert_temp_name(self, head["CWD"], windows_path(base / "rel"))
        self.assert_empty(base / "rel")

    def test_links_in_the_temp_directory_are_removed_not_followed(self):
        """Setup.exe may leave a junction or a link in its directory; removing the directory must
        never reach what a link points to, nor reset its attributes. Wine 8 makes no junction
        (FSCTL_SET_REPARSE_POINT fails with ERROR_NOT_SUPPORTED) and no symbolic link
        (CreateSymbolicLinkW does nothing and succeeds), but shows a host symbolic link to a folder
        as Windows shows a directory link: FILE_ATTRIBUTE_REPARSE_POINT with DIRECTORY. So the test
        makes one from outside while the probe holds install waiting. (A host link to a file shows
        as a plain file there, with nothing to tell it from one.)"""
        target = self.work / "link-target"
        (target / "inner").mkdir(parents=True)
        kept = {"keep.txt": b"not the installer's", "inner/deep.txt": b"deeper",
                "locked.txt": b"read-only"}
        for name, data in kept.items():
            (target / name).write_bytes(data)
        (target / "locked.txt").chmod(0o444)
        target.chmod(0o555)
        self.addCleanup(target.chmod, 0o755)
        temp = self.work / "link-temp"
        temp.mkdir()
        hold = self.work / "link-hold"
        program = uidriver.Program(self.package, windows_path(temp), timeout=90,
                                   env={"SETUP_PROBE_HOLD": windows_path(hold)})
        try:
            waiting = self.work / "link-hold.waiting"
            for _ in range(600):
                if waiting.exists():
                    break
                time.sleep(0.1)
            self.assertTrue(waiting.exists(), "Setup.exe did not run")
            extracted = next(temp.iterdir())
            (extracted / "folder-link").symlink_to(target, target_is_directory=True)
        finally:
            hold.write_bytes(b"")
            code = program.wait()
        self.assertEqual(code, 0)
        for name, data in kept.items():
            self.assertEqual((target / name).read_bytes(), data, name)
        for path in (target, target / "locked.txt"):
            self.assertEqual(path.stat().st_mode & 0o222, 0, "read-only reset on %s" % path)
        # Windows removes a directory link with RemoveDirectory; Wine 8 cannot remove a host
        # link at all (RemoveDirectory: ERROR_DIR_NOT_EMPTY, DeleteFile: access denied), so
        # there the link and the directory holding it are all that may stay.
        left = sorted(str(p.relative_to(temp)) for p in temp.rglob("*"))
        self.assertIn(left, ([], [extracted.name, extracted.name + "/folder-link"]))
        if left:
            (extracted / "folder-link").unlink()
            extracted.rmdir()

    # ---- the progress dialog and Cancel ----------------------------------------------------

    def test_progress_dialog_and_cancel(self):
        tree = self.work / "many"
        for d in range(30):
            (tree / ("dir%02d" % d)).mkdir(parents=True)
            for f in range(100):
                (tree / ("dir%02d" % d) / ("file%03d.txt" % f)).write_bytes(b"x" * (d * f))
        for name in ("setup.inf", "license.txt"):
            (tree / name).write_bytes(b"x")
        package = pack(tree, self.work / "many.exe",
                       trailing_zeros=("zz-large.bin", 768 << 20))
        temp = self.work / "cancel"
        temp.mkdir()
        report = self.work / "cancel-report.txt"
        code, r = uidriver.run_program_with_driver(package, [windows_path(temp)], [
            'wait #32770 "Extracting files"',
            # Under way: the dialog shows the large file. The small files before it pass too fast
            # for a look at the dialog to be sure to catch one: it shows the name being extracted,
            # not one queued behind thousands of others.
            'until-text 1003 "zz-large.bin"',
            "text 1001",
            "text 1003",
            'expect 2 "Cancel"',
            "snap install-progress",
            "click 2",
            "click 2",
            'msgbox "%s" - "Extraction terminated on user request."' % CAPTION_EXTRACT,
            "snap install-cancelled",  # the box as soon as it is there
            'msgbox "%s" ok' % CAPTION_EXTRACT,
            "gone 20000",
            'watch #32770 "%s"' % BOTH_CAPTIONS,
        ], timeout=120, env={"SETUP_PROBE_REPORT": windows_path(report)})
        self.assertEqual(r.code, 0, r)
        self.assertEqual(code, 1)
        self.assertEqual(len(r.messages()), 2, r)  # the same box, seen before and after the shot
        winetest.assert_painted(self, winetest.SCREENSHOTS / "install-cancelled.png",
                                r.box_areas()[0])
        texts = r.texts()
        assert_temp_name(self, texts["1001"], windows_path(temp))
        self.assertRegex(texts["1003"], r"^(dir\d\d/(file\d\d\d\.txt)?|zz-large\.bin)$")
        self.assertFalse(report.exists(), "Setup.exe must not run after Cancel")
        self.assert_empty(temp)

    def test_xz_package_extracts_and_cancels_as_a_gzip_one(self):
        package = xz_package(self.package, self.work / "package-xz.exe")
        temp = self.work / "xz temp"
        temp.mkdir()
        head, entries = self.run_install(package, windows_path(temp))
        assert_temp_name(self, head["CWD"], windows_path(temp))
        self.check_tree(entries)
        self.assert_empty(temp)

        # Cancel while a large xz payload is extracted: the same box and exit code.
        tree = self.work / "xz-many"
        for d in range(10):
            (tree / ("dir%02d" % d)).mkdir(parents=True)
            for f in range(50):
                (tree / ("dir%02d" % d) / ("file%03d.txt" % f)).write_bytes(b"y" * (d * f))
        (tree / "setup.inf").write_bytes(b"x")
        large = pack(tree, self.work / "xz-many-gzip.exe",
                     trailing_zeros=("zz-large.bin", 512 << 20))
        large = xz_package(large, self.work / "xz-many.exe")
        cancelled = self.work / "xz-cancel"
        cancelled.mkdir()
        code, r = uidriver.run_program_with_driver(large, [windows_path(cancelled)], [
            'wait #32770 "Extracting files"',
            'until-text 1003 "zz-large.bin"',
            "click 2",
            'msgbox "%s" - "Extraction terminated on user request."' % CAPTION_EXTRACT,
            'msgbox "%s" ok' % CAPTION_EXTRACT,
            "gone 20000",
        ], timeout=180)
        self.assertEqual((code, r.code), (1, 0), r)
        self.assert_empty(cancelled)

    def test_damaged_xz_packages_report_as_damaged_gzip_ones(self):
        package = xz_package(self.package, self.work / "damaged-xz.exe")
        data = package.read_bytes()
        p = STUB_XZ.stat().st_size
        footer = len(data) - 12
        index = footer - (data[footer + 4] + 1) * 4

        def flip(offset, mask=0xFF):
            def change(d):
                d[offset] ^= mask
            return change

        cases = [
            ("xz-check", flip(index - 1), "Archive corrupted, CRC error."),
            ("xz-cut", lambda d: d[:p + (len(d) - p) // 2],
             "Archive corrupted, premature end of file."),
            ("xz-index", flip(index + 3, 0x01), None),
            ("xz-flipped", flip(p + (len(data) - p) // 2), None),
        ]
        temp = self.work / "damaged-xz"
        temp.mkdir()
        for name, change, text in cases:
            with self.subTest(case=name):
                damaged = bytearray(data)
                damaged = change(damaged) or damaged
                out = self.work / (name + ".exe")
                out.write_bytes(bytes(damaged))
                status, oracle = mkinstall_message(out)
                self.assertEqual(status, 1, oracle)
                code, shown = self.run_failing(out, [windows_path(temp)], CAPTION_EXTRACT, text)
                self.assertEqual(code, 1)
                self.assertEqual("%s: %s" % (CAPTION_EXTRACT, shown), oracle)
                self.assert_empty(temp)
        # Each stub reads its own payload and takes the other for none (mkinstall reads both).
        swapped = self.work / "gzip-behind-xz-stub.exe"
        swapped.write_bytes(data[:p] + self.package.read_bytes()[self.gzip_start:])
        code, _ = self.run_failing(swapped, [windows_path(temp)], CAPTION_EXTRACT,
                                   "Archive type not recognised.")
        self.assertEqual(code, 1)
        self.assert_empty(temp)

    # ---- damaged packages ------------------------------------------------------------------

    def damaged(self, name, change):
        data = bytearray(self.package.read_bytes())
        data = change(data) or data
        out = self.work / (name + ".exe")
        out.write_bytes(bytes(data))
        return out

    def test_damaged_packages_report_once_and_leave_nothing(self):
        p = self.gzip_start
        pe = int.from_bytes(STUB.read_bytes()[60:64], "little")

        def flip(offset, mask=0xFF):
            def change(d):
                d[offset] ^= mask
            return change

        def set_byte(offset, value):
            def change(d):
                d[offset] = value
            return change

        gz_len = self.package.stat().st_size - p
        cases = [
            # name, change, caption, text (None: whatever the core says on the host)
            ("crc", flip(-8), CAPTION_EXTRACT, "Archive corrupted, CRC error."),
            ("isize", flip(-4, 0x01), CAPTION_EXTRACT, "Archive corrupted, bad archive length."),
            ("no-payload", lambda d: d[:p], CAPTION_EXTRACT, "Archive type not recognised."),
            ("method", set_byte(p + 2, 7), CAPTION_EXTRACT, "Unsupported compression method."),
            ("encrypted", set_byte(p + 3, 0x22), CAPTION_EXTRACT, "Encrypted archives not supported."),
            ("multipart", set_byte(p + 3, 0x42), CAPTION_EXTRACT, "Multipart archives not supported."),
            ("reserved", set_byte(p + 3, 0x41), CAPTION_EXTRACT, "Unknown compression flags."),
            ("no-pe", flip(pe + 1, 0x20), CAPTION, "No PE executable signature found."),
            ("no-mz", flip(0, 0x20), CAPTION, "No EXE signature found."),
            ("flipped", flip(p + gz_len // 2), CAPTION_EXTRACT, None),
            ("cut", lambda d: d[:p + gz_len // 2], CAPTION_EXTRACT, None),
        ]
        temp = self.work / "damaged"
        temp.mkdir()
        for name, change, caption, text in cases:
            with self.subTest(case=name):
                package = self.damaged(name, change)
                status, oracle = mkinstall_message(package)
                self.assertEqual(status, 1, oracle)
                if caption == CAPTION:
                    # Damaged headers: the system's loader refuses the file before any code of
                    # ours runs (the stub reads its own module's file, never another one), so
                    # only the core's verdict on the host is checked.
                    if name != "no-mz":  # mkinstall takes a file without "MZ" for a bare .tar.gz
                        self.assertEqual(oracle, "%s: %s" % (caption, text))
                    continue
                code, shown = self.run_failing(package, [windows_path(temp)], caption, text)
                self.assertEqual(code, 1)
                self.assertEqual("%s: %s" % (caption, shown), oracle)
                self.assert_empty(temp)
        screenshot_case = self.damaged("crc-shot", flip(-8))
        code, r = uidriver.run_program_with_driver(screenshot_case, [windows_path(temp)], [
            'msgbox "%s" -' % CAPTION_EXTRACT, "snap install-crc-error",
            'msgbox "%s" ok' % CAPTION_EXTRACT])
        self.assertEqual((code, r.code), (1, 0), r)
        winetest.assert_painted(self, winetest.SCREENSHOTS / "install-crc-error.png",
                                r.box_areas()[0])

    # ---- signed packages -------------------------------------------------------------------

    def test_signed_packages(self):
        """Signed by mkinstall with a certificate made here: the stub finds the payload in front of
        the certificate table and installs as from the unsigned twin; mkinstall lists, extracts
        and verifies it. One payload byte changed fails verify and, run, shows the damage message
        the core gives on the host."""
        if not shutil.which("osslsigncode") or not shutil.which("openssl"):
            self.skipTest("osslsigncode or openssl is not installed (scripts/install-deps)")
        out = winetest.scratch_dir("signed")
        cert, key = out / "cert.pem", out / "key.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=Kit Test", "-keyout", str(key), "-out", str(cert)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        package = out / "signed.exe"
        subprocess.run([str(winetest.MKINSTALL), "pack", str(self.tree), "-q", "-o", str(package),
                        "--stub", str(STUB), "--setup", str(PROBE), "--sign-cert", str(cert),
                        "--sign-key", str(key)], check=True, timeout=300)

        def mkinstall(*args):
            return subprocess.run([str(winetest.MKINSTALL), *map(str, args)], timeout=120,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

        verified = mkinstall("verify", package, "--ca-file", cert)
        self.assertEqual(verified.returncode, 0, verified.stderr)
        self.assertEqual(verified.stdout,
                         "%s: signature verified, signed by /CN=Kit Test\n" % package)
        self.assertEqual(mkinstall("info", package).stdout.splitlines()[-1], "signed: yes")
        self.assertEqual(mkinstall("list", package).stdout, mkinstall("list", self.package).stdout)
        extracted = mkinstall("extract", package, out / "extracted")
        self.assertEqual(extracted.returncode, 0, extracted.stderr)
        self.assertEqual((out / "extracted" / "chunk+1.bin").read_bytes(),
                         (self.tree / "chunk+1.bin").read_bytes())

        temp = out / "temp"
        temp.mkdir()
        _, entries = self.run_install(package, windows_path(temp))
        self.check_tree(entries)
        self.assert_empty(temp)

        data = bytearray(package.read_bytes())
        payload = int(mkinstall("info", package).stdout.split("payload-bytes: ")[1].split()[0])
        data[self.gzip_start + payload // 2] ^= 0x10
        damaged = out / "damaged.exe"
        damaged.write_bytes(bytes(data))
        refused = mkinstall("verify", damaged, "--ca-file", cert)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("the package has changed since it was signed", refused.stderr)
        status, oracle = mkinstall_message(damaged)
        self.assertEqual(status, 1, oracle)
        code, shown = self.run_failing(damaged, [windows_path(temp)], CAPTION_EXTRACT)
        self.assertEqual(code, 1)
        self.assertEqual("%s: %s" % (CAPTION_EXTRACT, shown), oracle)
        self.assert_empty(temp)

    def test_setup_missing_from_the_archive(self):
        buffer = io.BytesIO()
        with tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT) as tar:
            for name in ("setup.inf", "license.txt"):
                info = tarfile.TarInfo(name)
                info.size = 3
                tar.addfile(info, io.BytesIO(b"abc"))
        package = self.work / "no-setup.exe"
        package.write_bytes(STUB.read_bytes() + gzip.compress(buffer.getvalue()))
        temp = self.work / "no-setup"
        temp.mkdir()
        code, text = self.run_failing(package, [windows_path(temp)], CAPTION)
        self.assertEqual(code, 1)
        prefix = "Unable to spawn external program: "
        self.assertTrue(text.startswith(prefix), text)
        self.assertGreater(len(text.strip()), len(prefix), "the system's text must follow")
        self.assert_empty(temp)

    def test_full_disk(self):
        mount = winetest.tmpfs(self, "256k")
        tree = self.work / "large"
        tree.mkdir()
        (tree / "setup.inf").write_bytes(b"x")
        (tree / "license.txt").write_bytes(b"x")
        (tree / "data.bin").write_bytes(random.Random(5).randbytes(1 << 20))
        package = pack(tree, self.work / "large.exe")
        code, _ = self.run_failing(package, [windows_path(mount)], CAPTION_EXTRACT, DISK_FULL)
        self.assertEqual(code, 1)
        self.assert_empty(mount)

    # ---- command line ----------------------------------------------------------------------

    # ---- package size ----------------------------------------------------------------------

    def test_package_size_limits(self):
        # The stub maps its whole file. Sparse files make packages of any size cheaply: the real
        # payload, then zeros that nothing reads.
        big = self.work / "big.exe"
        shutil.copy(self.package, big)
        with open(big, "r+b") as f:
            f.truncate(LARGE_PACKAGE)
        temp = self.work / "big-temp"
        temp.mkdir()
        if ARCH_LIMITS["maps_large_package"]:
            head, entries = self.run_install(big, windows_path(temp))
            self.check_tree(entries)
        else:
            code, text = self.run_failing(big, [windows_path(temp)], CAPTION)
            self.assertEqual(code, 1)
            self.assertTrue(text.startswith("Error creating view of memory mapped file: "), text)
        self.assert_empty(temp)
        # From 4 GiB on, no architecture takes a package.
        with open(big, "r+b") as f:
            f.truncate(1 << 32)
        if ARCH_LIMITS["starts_at_4_gib"]:
            code, text = self.run_failing(big, [windows_path(temp)], CAPTION,
                                          "Maximal archive size reached.")
        else:
            code, r = uidriver.run_program_with_driver(big, [windows_path(temp)],
                                                       ['watch #32770 "*"'])
            self.assertEqual(r.code, 0, r)
        self.assertEqual(code, 1)
        self.assert_empty(temp)

    def test_command_line_switches(self):
        cases = [(["-?"], 0, "usage"), (["/H"], 0, "usage"), (["-help"], 0, "usage"),
                 (["-x"], 1, "bad"), (["/"], 1, "bad"), (["-x", "-h"], 1, "bad")]
        for args, want, kind in cases:
            with self.subTest(args=args):
                if kind == "usage":
                    code, text = self.run_failing(self.package, args, CAPTION, USAGE)
                else:
                    code, text = self.run_failing(
                        self.package, args, CAPTION,
                        'Bad command-line parameters, use switch "-h" for help.')
                self.assertEqual(code, want)
        code, r = uidriver.run_program_with_driver(self.package, ["-h"], [
            'msgbox "%s" -' % CAPTION, "sleep 700", "snap install-usage", 'msgbox "%s" ok' % CAPTION])
        self.assertEqual((code, r.code), (0, 0), r)

    def test_own_file_found_whatever_the_command_line_says(self):
        # The package is the running module's file: the first word of the command line may name
        # no file at all (typed without ".exe"), another file, or more than a path can hold.
        temp = self.work / "own-file"
        temp.mkdir()
        missing_ext = windows_path(self.package)[:-len(".exe")]
        for name, first_token in (("without .exe", missing_ext),
                                  ("another file", windows_path(STUB)),
                                  ("too long", "C:\\" + "a" * 300 + ".exe")):
            with self.subTest(case=name):
                report = winetest.scratch_dir("report") / "report.txt"
                code, _ = winetest.run_exit_code(
                    [windows_path(LAUNCH_AS), windows_path(self.package), first_token,
                     windows_path(temp)], env={"SETUP_PROBE_REPORT": windows_path(report)})
                self.assertEqual(code, 0)
                head, entries = read_report(report)
                self.check_tree(entries)
                self.assert_empty(temp)

    # ---- unattended ------------------------------------------------------------------------

    def run_silent(self, args, report, setup_exit, cwd):
        """Runs the package with ARGS while no window may appear; returns its full exit code."""
        env = {"SETUP_PROBE_EXIT": str(setup_exit), "SETUP_PROBE_REPORT": windows_path(report)}
        code, r = uidriver.run_without_windows([windows_path(self.package)] + args, env=env,
                                               cwd=cwd)
        self.assertEqual(r.code, 0, r)
        return code

    def test_unattended_settings_reach_setup_and_its_code_comes_back(self):
        work = winetest.scratch_dir("unattended")
        temp = work / "temp"
        temp.mkdir()
        log = work / "my logs" / "install.log"
        log.parent.mkdir()
        for setup_exit in (0, 1603, 7):
            with self.subTest(setup_exit=setup_exit):
                report = work / "report.txt"
                # The log is named relative to the caller's directory; Setup.exe runs elsewhere.
                code = self.run_silent(["/s", "/LOG=my logs\\install.log", windows_path(temp),
                                        "/D=C:\\Other Place\\App"], report, setup_exit, work)
                self.assertEqual(code, setup_exit, "Setup.exe's code is relayed")
                head, entries = read_report(report)
                self.check_tree(entries)
                self.assertEqual(head["CMDLINE"], '"%s\\Setup.exe" /S "/LOG=%s" /D=C:\\Other '
                                 'Place\\App' % (head["CWD"], windows_path(log)))
                self.assert_empty(temp)
        lines = log.read_bytes().decode("utf-8-sig").split("\r\n")[:-1]
        self.assertEqual(len([l for l in lines if " install: exit code " in l]), 3, lines)
        self.assertRegex(lines[0], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d install: package .*\\package\.exe$")
        self.assertIn("install: extracting readme.txt", "\n".join(lines))
        self.assertTrue(lines[-1].endswith("install: exit code 7"), lines[-1])

    def test_longest_paths_reach_setup_whole(self):
        # Setup.exe's path, the log and the destination each at the longest a path may be (259
        # characters): the command line holds them all, whole.
        work = winetest.scratch_dir("longest")
        room = 259 - len(windows_path(work)) - 1
        temp = pathlib.Path(str(work / ("t" * 120)) + "/" + "u" * (room - 121 - 22))
        temp.mkdir(parents=True)
        log = work / ("l" * (room - 4) + ".log")
        destination = "C:\\" + "d" * 256
        report = work / "report.txt"
        code = self.run_silent(["/S", "/LOG=" + windows_path(log), windows_path(temp),
                                "/D=" + destination], report, 0, work)
        self.assertEqual(code, 0)
        head, _ = read_report(report)
        setup = head["CWD"] + "\\Setup.exe"
        self.assertEqual(len(windows_path(log)), 259)
        self.assertGreaterEqual(len(setup), 258)  # the directory's name has 1 to 4 hex digits
        self.assertEqual(head["CMDLINE"], '"%s" /S "/LOG=%s" /D=%s' % (setup, windows_path(log),
                                                                       destination))
        self.assert_empty(temp)

    def test_unattended_failures_show_nothing_and_say_why(self):
        work = winetest.scratch_dir("unattended-failures")
        log = work / "failures.log"
        crc = self.damaged("crc-silent", lambda d: d.__setitem__(-8, d[-8] ^ 0xFF))
        cases = [
            ("unknown switch", self.package, ["/S", "/x"], 2, "Bad command-line parameters"),
            ("unknown switch first", self.package, ["/x", "/S"], 2, "Bad command-line parameters"),
            ("help", self.package, ["/S", "/?"], 2, "Bad command-line parameters"),
            ("damaged", crc, ["/S"], 1, "Archive corrupted, CRC error."),
            ("missing temp directory", self.package, ["/S", windows_path(work / "none")], 1,
             "Unable to get temporary file name: "),
        ]
        for name, package, args, want, message in cases:
            with self.subTest(case=name):
                if log.exists():
                    log.unlink()
                code, r = uidriver.run_without_windows(
                    [windows_path(package), "/LOG=" + windows_path(log)] + args)
                self.assertEqual(r.code, 0, r)
                self.assertEqual(code, want)
                text = log.read_bytes().decode("utf-8-sig")
                self.assertIn(message, text)
                self.assertTrue(text.endswith("install: exit code %d\r\n" % want), text)

    # ---- names in any script ---------------------------------------------------------------

    def check_unicode_entries(self, entries):
        want = {name.replace("/", "\\") for name in UNICODE_TREE} | {"Setup.exe"}
        self.assertEqual(set(entries), want)
        for name, data in UNICODE_TREE.items():
            e = entries[name.replace("/", "\\")]
            if data is None:
                self.assertEqual(e["kind"], "D", name)
            else:
                self.assertEqual((e["kind"], e["size"], e["digest"]), ("F", len(data), fnv1a(data)),
                                 name)

    def test_unicode_names_from_a_unicode_folder_into_a_unicode_temp(self):
        """A package in a folder named 下载 whose payload names files in six scripts, run by a user
        whose temporary folder is C:\\users\\Łukasz\\Temp, unattended with a log in a Japanese
        folder and a destination in Cyrillic: every name is made exactly (seen from Linux, where
        Wine keeps names in UTF-8, and by Setup.exe through the W functions), Setup.exe receives
        the switches exactly, the log is UTF-8 and every name goes again."""
        work = winetest.scratch_dir("unicode")
        folder = work / "下载"
        folder.mkdir()
        package = tar_package(folder / "package.exe", UNICODE_TREE)
        temp = winetest.DRIVE_C / "users" / "Łukasz" / "Temp"
        temp.mkdir(parents=True, exist_ok=True)
        self.assert_empty(temp)
        log = work / "ログ" / "install.log"
        log.parent.mkdir()
        report, hold = work / "report.txt", work / "hold"
        destination = "C:\\Программы\\Café 😀"
        program = uidriver.Program(
            SET_ENV, "TMP=C:\\users\\Łukasz\\Temp", "TEMP=C:\\users\\Łukasz\\Temp",
            windows_path(package), "/S",
            "/LOG=" + windows_path(log), "/D=" + destination, timeout=90,
            env={"SETUP_PROBE_REPORT": windows_path(report), "SETUP_PROBE_HOLD": windows_path(hold)})
        try:
            waiting = work / "hold.waiting"
            for _ in range(600):
                if waiting.exists() or program.proc.poll() is not None:
                    break
                time.sleep(0.1)
            self.assertTrue(waiting.exists(), "Setup.exe did not run")
            extracted = list(temp.iterdir())
            self.assertEqual(len(extracted), 1, extracted)
            for name, data in UNICODE_TREE.items():
                path = extracted[0] / name
                if data is None:
                    self.assertTrue(path.is_dir(), name)
                else:
                    self.assertEqual(path.read_bytes(), data, name)
        finally:
            hold.write_bytes(b"")
            code = program.wait()
        self.assertEqual(code, 0)
        head, entries = read_report(report)
        assert_temp_name(self, head["CWD"], "C:\\users\\Łukasz\\Temp")
        self.assertEqual(head["CMDLINE"], '"%s\\Setup.exe" /S "/LOG=%s" /D=%s'
                         % (head["CWD"], windows_path(log), destination))
        self.check_unicode_entries(entries)
        self.assert_empty(temp)
        text = log.read_bytes()
        self.assertTrue(text.startswith(b"\xef\xbb\xbf"), text[:20])
        lines = text[3:].decode("utf-8").split("\r\n")
        self.assertRegex(lines[0], r" install: package .*\\下载\\package\.exe$")
        stamped = [l[20:] for l in lines]
        self.assertIn("install: extracting 説明書/日本語のファイル.txt", stamped)
        self.assertIn("install: extracting 😀 emoji 🎉.txt", stamped)
        self.assertTrue(lines[-2].endswith("install: exit code 0"), lines[-2:])

    def test_unicode_names_through_the_xz_stub_and_the_progress_dialog(self):
        # The temporary directory named on the command line, in another script than the package's
        # folder; the dialog shows the names as they go by.
        package = xz_package(tar_package(self.work / "unicode-gzip.exe", UNICODE_TREE),
                             self.work / "unicode-xz.exe")
        temp = self.work / "Временная папка Łukasz"
        temp.mkdir()
        head, entries = self.run_install(package, windows_path(temp))
        assert_temp_name(self, head["CWD"], windows_path(temp))
        self.check_unicode_entries(entries)
        self.assert_empty(temp)

    def test_names_that_are_not_utf8_are_refused_before_anything_is_made(self):
        # Overlong forms of "." and "/" that a lax decoder would turn into "../", a Latin-1 byte
        # and a surrogate coded in UTF-8: each is the bad data it is, and nothing lands anywhere.
        work = winetest.scratch_dir("hostile-utf8")
        temp = work / "temp"
        temp.mkdir()
        log = work / "install.log"
        for name in (b"\xc0\xae\xc0\xae\xc0\xafescaped.txt", b"\xc0\xae\xc0\xae/escaped.txt",
                     b"caf\xe9.txt", b"\xed\xa0\x80.txt", b"COM\xc2\xb9"):
            with self.subTest(name=name):
                package = tar_package(work / "hostile.exe", {"first.txt": b"x", name: b"escaped"})
                if log.exists():
                    log.unlink()
                code, r = uidriver.run_without_windows(
                    [windows_path(package), "/S", "/LOG=" + windows_path(log), windows_path(temp)])
                self.assertEqual(r.code, 0, r)
                self.assertEqual(code, 1)
                self.assertIn("Corrupted archive, bad data.", log.read_bytes().decode("utf-8"))
                self.assertEqual(sorted(p.name for p in work.iterdir()),
                                 ["hostile.exe", "install.log", "temp"])
                self.assert_empty(temp)

    def test_missing_temp_directory(self):
        missing = self.work / "does-not-exist"
        code, text = self.run_failing(self.package, [windows_path(missing)], CAPTION)
        self.assertEqual(code, 1)
        prefix = "Unable to get temporary file name: "
        self.assertTrue(text.startswith(prefix) and len(text.strip()) > len(prefix), text)
        self.assertFalse(missing.exists())


if __name__ == "__main__":
    winetest.main()
