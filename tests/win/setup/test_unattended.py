"""Unattended installs of real packages under Wine: /S installs the example with no window ever
appearing, /D= moves it, /LOG= tells each step, and every failure is an exit code a deployment
tool can act on (1603 for a failed step, 2 for a bad command line, 1 for a damaged package)."""
import re
import shutil
import subprocess
import sys
import unittest

from test_wizard import (DEST, DEST_UNIX, DOSDEVICES, DRIVE_C, EXAMPLE, UNINSTALL_KEY,  # noqa
                         WizardBase, harness)
import uidriver
import winetest
from winetest import MKINSTALL, windows_path

PROFILE_LIST = r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\ProfileList"
EXAMPLE_FILES = ["packers", "packers/waitexec.exe", "quillard.exe", "readme.txt", "remove",
                 "remove/remove.exe", "remove/remove.log", "setup.inf"]


def temp_dirs():
    return {p for p in DRIVE_C.glob("users/*/**/Temp/INS*.tmp")}


def log_lines(log):
    """The log's lines without their time stamps (and the byte-order mark of a UTF-8 log)."""
    text = log.read_bytes().decode("utf-8")
    if text.startswith("\ufeff"):
        text = text[1:]
    assert text.endswith("\r\n"), text
    return [line[20:] for line in text.split("\r\n")[:-1]]


class Unattended(WizardBase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.work = winetest.scratch_dir("unattended")
        cls.package = cls.work / "orvendel-setup.exe"
        subprocess.run([str(MKINSTALL), "pack", "-q", str(EXAMPLE), "-o", str(cls.package),
                        "--arch", winetest.ARCH], check=True)

    def setUp(self):
        super().setUp()
        other = DRIVE_C / "Other Place"
        shutil.rmtree(other, ignore_errors=True)
        self.addCleanup(shutil.rmtree, other, True)
        self.log = self.work / "install.log"
        if self.log.exists():
            self.log.unlink()
        self.trace = self.work / "trace.txt"
        if self.trace.exists():
            self.trace.unlink()

    def install(self, *args, package=None):
        """Runs the package silently with ARGS and a log; no window may appear. Returns the
        full exit code."""
        command = [windows_path(package or self.package), "/S", "/LOG=" + windows_path(self.log)]
        code, r = uidriver.run_without_windows(command + list(args), env={
            "ORVENDEL_TRACE": windows_path(self.trace)})
        self.assertEqual(r.code, 0, r)
        return code

    def assert_installed(self, dest_unix, dest):
        files = sorted(str(p.relative_to(dest_unix)).replace("\\", "/")
                       for p in dest_unix.rglob("*"))
        self.assertEqual(files, EXAMPLE_FILES)
        for rel in ("quillard.exe", "readme.txt", "setup.inf", "packers/waitexec.exe"):
            self.assertEqual((dest_unix / rel).read_bytes(), (EXAMPLE / rel).read_bytes(), rel)
        removal = (dest_unix / "remove" / "remove.log").read_bytes().decode("latin-1")
        links = [l for l in removal.split("\r\n") if l.lower().endswith(".lnk")]
        self.assertEqual(len(links), 4, removal)  # every shortcut kind, as the defaults say
        read = harness("link", *links)
        self.assertEqual(sorted(v for k, v in read if k == "PATH"),
                         sorted([dest + "\\quillard.exe"] * 3 + [dest + "\\remove\\remove.exe"]))
        self.assertEqual(dict(harness("regget", "HKLM", UNINSTALL_KEY,
                                      "UninstallString"))["VALUE"],
                         '"%s\\remove\\remove.exe"' % dest)
        self.assert_nothing_started(self.trace)

    def test_silent_install_of_the_example(self):
        before = temp_dirs()
        self.assertEqual(self.install(), 0)
        winetest.screenshot("unattended-end")  # the empty desktop
        self.assertEqual(temp_dirs(), before, "the package's temp directory is gone")
        self.assert_installed(DEST_UNIX, DEST)
        lines = log_lines(self.log)
        steps = [l.split(" ", 2)[1] if l.startswith("setup: ") else l for l in lines]
        self.assertEqual(steps.count("copied"), 5, lines)
        self.assertEqual(steps.count("created"), 4 + 4, lines)  # four directories, four links
        self.assertIn("setup: destination " + DEST, lines)
        self.assertRegex("\n".join(lines), r"\nsetup: copied .*\\INS\w*\.tmp\\readme\.txt to " +
                         re.escape(DEST + "\\readme.txt") + "\n")
        self.assertIn("setup: wrote the remove log %s\\remove\\remove.log" % DEST, lines)
        self.assertEqual(lines[-2:], ["setup: exit code 0", "install: exit code 0"])

    def test_destination_switch_and_relative_destinations(self):
        other = r"C:\Other Place\Orvendel"
        self.assertEqual(self.install("/D=" + other), 0)
        self.assert_installed(DRIVE_C / "Other Place" / "Orvendel", other)
        self.assertFalse(DEST_UNIX.exists())
        self.clean()
        # A relative destination would land in the package's temporary directory.
        self.log.unlink()
        self.assertEqual(self.install("/D=Cool Apps"), 1603)
        lines = log_lines(self.log)
        self.assertIn("setup: Destination Directory 'Cool Apps' is invalid.", lines)
        self.assertEqual(lines[-2:], ["setup: exit code 1603", "install: exit code 1603"])

    def test_destinations_take_one_spelling_that_remove_can_undo(self):
        # "/", "..", a doubled separator and a trailing dot: installed under the one spelling
        # Windows gives the place, which the remove log names and the uninstaller acts on.
        dest = r"C:\Other Place\Orvendel"
        self.assertEqual(self.install(r"/D=C:/Other Place\\Y\..\Orvendel."), 0)
        self.assert_installed(DRIVE_C / "Other Place" / "Orvendel", dest)
        self.assertIn("setup: destination " + dest, log_lines(self.log))
        code, _ = winetest.run_exit_code([dest + r"\remove\remove.exe", "/S"])
        self.assertEqual(code, 0)
        self.assertFalse((DRIVE_C / "Other Place").exists(), "made by the run, taken with it")
        # Places the uninstaller would never act on: the drive's root, a namespace path, the
        # Windows folder, folders holding the profiles or the programs, the public profile,
        # another user's profile, a device.
        other_profile = PROFILE_LIST + r"\S-1-5-21-0-0-0-1999"
        winetest.wine("reg", "add", other_profile, "/v", "ProfileImagePath", "/d",
                      r"C:\users\kittest", "/f")
        self.addCleanup(winetest.wine, "reg", "delete", other_profile, "/f")
        self.addCleanup(shutil.rmtree, DRIVE_C / "users" / "kittest", True)
        before = sorted(p.name for p in DRIVE_C.iterdir())
        for refused in ("C:\\", r"C:\Other Place\..", r"\\?\C:\Other Place\Q",
                        r"C:\windows\Orvendel", r"C:\users", r"C:\Program Files",
                        r"C:\users\Public", r"C:\users\kittest\Orvendel",
                        r"C:\Other Place\CON"):
            with self.subTest(refused):
                if self.log.exists():
                    self.log.unlink()
                self.assertEqual(self.install("/D=" + refused), 1603)
                lines = log_lines(self.log)
                self.assertIn("setup: Destination Directory '%s' is invalid." % refused, lines)
                self.assertFalse(any(l.startswith("setup: copied") for l in lines), lines)
        self.assertEqual(sorted(p.name for p in DRIVE_C.iterdir()), before)
        self.assertFalse((DRIVE_C / "windows" / "Orvendel").exists())
        self.assertFalse((DRIVE_C / "users" / "kittest").exists())
        self.assertFalse((DRIVE_C / "Other Place").exists())

    def package_with_values(self, lines):
        """The example with LINES first in [AddRegistryValues], packed past check (which warns
        of what the uninstaller leaves, and errs on a key setup cannot create)."""
        folder = self.work / "registry"
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(EXAMPLE, folder)
        script = (folder / "setup.inf").read_bytes().decode("latin-1")
        script = script.replace("[AddRegistryValues]\r\n",
                                "[AddRegistryValues]\r\n" + "".join(l + "\r\n" for l in lines))
        (folder / "setup.inf").write_bytes(script.encode("latin-1"))
        package = self.work / "registry.exe"
        subprocess.run([str(MKINSTALL), "pack", "-q", "--no-check", str(folder), "-o",
                        str(package), "--arch", winetest.ARCH], check=True,
                       stderr=subprocess.DEVNULL)
        return package

    def test_folders_and_keys_made_above_the_installation_go_with_it(self):
        # The publisher's folder and key, and the folders on the way to a listed file's target,
        # did not exist before the run: the remove log lists them and the uninstaller takes them
        # away. A publisher's folder or key that held something before is neither listed nor
        # touched.
        pub_key = r"Software\TervoKitPublisher"
        self.addCleanup(harness, "regdel", "HKCU", pub_key)
        folder = self.work / "parents"
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(EXAMPLE, folder)
        script = (folder / "setup.inf").read_bytes().decode("latin-1")
        script = script.replace("[CopyFiles]\r\n", "[CopyFiles]\r\n"
                                "%0\\readme.txt,%1\\docs\\en\\readme.txt,1276\r\n")
        # Its own keys are listed; the publisher's above them is not.
        script = script.replace("[AddRegistryKeys]\r\n", "[AddRegistryKeys]\r\n"
                                "HKCU,{0}\\Orvendel\r\nHKCU,{0}\\Orvendel\\Settings\r\n"
                                .format(pub_key))
        script = script.replace("[AddRegistryValues]\r\n", "[AddRegistryValues]\r\n"
                                "HKCU,%s\\Orvendel\\Settings,Home,1,%%1\r\n" % pub_key)
        (folder / "setup.inf").write_bytes(script.encode("latin-1"))
        package = self.work / "parents.exe"
        subprocess.run([str(MKINSTALL), "pack", "-q", "--no-check", str(folder), "-o",
                        str(package), "--arch", winetest.ARCH], check=True,
                       stderr=subprocess.DEVNULL)
        other = DRIVE_C / "Other Place"
        dest = r"C:\Other Place\Tervo\Orvendel"
        made_dirs = [r"C:\Other Place", r"C:\Other Place\Tervo", dest + r"\docs",
                     dest + r"\docs\en"]
        own_keys = [r"HKCU,%s\Orvendel" % pub_key, r"HKCU,%s\Orvendel\Settings" % pub_key]

        def key_exists(key):
            return winetest.wine("reg", "query", "HKCU\\" + key).returncode == 0

        for held in (False, True):
            with self.subTest(held=held):
                shutil.rmtree(other, ignore_errors=True)
                harness("regdel", "HKCU", pub_key)
                if held:
                    (other / "Tervo").mkdir(parents=True)
                    (other / "Tervo" / "mine.txt").write_bytes(b"mine")
                    harness("regset", "HKCU", pub_key, "Mine", "mine")
                self.assertEqual(self.install("/D=" + dest, package=package), 0)
                self.assertEqual(dict(harness("regget", "HKCU", pub_key + r"\Orvendel\Settings",
                                              "Home")).get("VALUE"), dest)
                log = (other / "Tervo" / "Orvendel" / "remove" / "remove.log").read_bytes()
                sections = {}
                for part in log.decode("utf-8").lstrip("\ufeff").split("\r\n["):
                    name, _, body = part.lstrip("[").partition("]\r\n")
                    sections[name] = [l for l in body.split("\r\n") if l]
                dirs, keys = sections["DelDirs"], sections["DelRegKeys"]
                # The lines the script asks for are there once each, beside the parents.
                for line in (dest, dest + r"\packers", dest + r"\remove",
                             "HKCU,Software\\Tervo\\Orvendel", "HKLM," + UNINSTALL_KEY):
                    self.assertEqual((dirs + keys).count(line), 1, (line, dirs, keys))
                parents = [d for d in dirs if d.startswith(r"C:\Other Place") and
                           d not in (dest, dest + r"\packers", dest + r"\remove")]
                self.assertEqual(sorted(parents), made_dirs[2:] if held else made_dirs, dirs)
                publisher = ([] if held else ["HKCU," + pub_key]) + own_keys
                self.assertEqual(sorted(k for k in keys if "TervoKitPublisher" in k), publisher,
                                 keys)

                code, _ = winetest.run_exit_code([dest + r"\remove\remove.exe", "/S"])
                self.assertEqual(code, 0)
                self.assertFalse(key_exists(pub_key + r"\Orvendel"), keys)
                if held:
                    self.assertEqual(sorted(other.rglob("*")),
                                     [other / "Tervo", other / "Tervo" / "mine.txt"])
                    self.assertEqual(dict(harness("regget", "HKCU", pub_key, "Mine"))
                                     .get("VALUE"), "mine")
                else:
                    self.assertFalse(other.exists(), list(other.rglob("*")))
                    self.assertFalse(key_exists(pub_key), keys)
                self.clean()

    def test_registry_values_are_written_where_the_script_says(self):
        # Places the uninstaller leaves are still written and recorded as the script spells them;
        # only a value setup creates in Run gets the mark that lets the uninstaller remove it.
        kit = r"Software\TervoKitTest"
        run = r"Software\Microsoft\Windows\CurrentVersion\Run"
        self.addCleanup(harness, "regdel", "HKCU", kit)
        self.addCleanup(harness, "regdel", "HKCR", "TervoKitTest.Document")
        for name in ("TervoKitTestNew", "TervoKitTestUsers"):
            self.addCleanup(winetest.wine, "reg", "delete", "HKCU\\" + run, "/v", name, "/f")
        harness("regset", "HKCU", run, "TervoKitTestUsers", r"C:\mine\mine.exe")
        values = [("HKCU", kit + "\\Trail\\", "Name"), ("HKCR", "TervoKitTest.Document", ""),
                  ("HKCU", kit + r"\Unlisted", "Name"), ("HKCU", run, "TervoKitTestNew"),
                  ("HKCU", run, "TervoKitTestUsers")]
        package = self.package_with_values("%s,%s,%s,1,%%1" % v for v in values)
        self.assertEqual(self.install(package=package), 0)
        for root, key, name in values:
            self.assertEqual(dict(harness("regget", root, key.rstrip("\\"), name)).get("VALUE"),
                             DEST, (root, key, name))
        log = (DEST_UNIX / "remove" / "remove.log").read_bytes().decode("latin-1")
        recorded = log.split("[DelRegValues]\r\n", 1)[1].split("\r\n")[:len(values)]
        self.assertEqual(recorded, ["%s,%s,%s" % v for v in values[:3]] +
                         ["HKCU,%s,TervoKitTestNew,own" % run, "HKCU,%s,TervoKitTestUsers" % run])
        self.clean()

        # A key spelt with a leading backslash cannot be created: the values stop there, a silent
        # run says so, and undoes itself: the value and the keys set before it are gone again,
        # with the files and the remove log.
        package = self.package_with_values([r"HKCU,%s\Before,Name,1,x" % kit,
                                            r"HKCU,\%s\Lead,Name,1,x" % kit,
                                            r"HKCU,%s\After,Name,1,x" % kit])
        self.log.unlink()
        self.assertEqual(self.install(package=package), 1603)
        lines = log_lines(self.log)
        self.assertTrue(any(l.startswith(r"setup: could not create registry key HKCU,\%s\Lead,"
                                         r"Name: error 161 " % kit) for l in lines), lines)
        self.assertEqual(lines[-2:], ["setup: exit code 1603", "install: exit code 1603"])
        self.assertIn("setup: removed registry key HKCU,%s\\Before" % kit, lines)
        # The key above them was there before this run (the first one made it) and stays.
        for key in (kit + r"\Before", kit + r"\After"):
            self.assertNotEqual(winetest.wine("reg", "query", "HKCU\\" + key).returncode, 0, key)
        self.assertFalse(DEST_UNIX.exists())

    def test_a_failing_copy_is_1603_and_names_the_file(self):
        # A file the script lists is not in the package: the copy fails in the middle of the
        # list, and the run is undone.
        folder = self.work / "missing"
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(EXAMPLE, folder)
        script = (folder / "setup.inf").read_bytes().decode("latin-1")
        script = script.replace("614400\r\n", "614400\r\n%0\\missing.txt,%1\\missing.txt,1\r\n")
        (folder / "setup.inf").write_bytes(script.encode("latin-1"))
        package = self.work / "missing.exe"
        subprocess.run([str(MKINSTALL), "pack", "-q", "--no-check", str(folder), "-o",
                        str(package), "--arch", winetest.ARCH], check=True,
                       stderr=subprocess.DEVNULL)
        self.assertEqual(self.install(package=package), 1603)
        lines = log_lines(self.log)
        failed = [l for l in lines if l.startswith("setup: could not copy ")]
        self.assertEqual(len(failed), 1, lines)
        # The reason is the system's (the source is not there), never the shell's "cancelled".
        self.assertRegex(failed[0], re.escape(DEST + "\\missing.txt: error ") + "2 ")
        self.assertEqual(lines[-2:], ["setup: exit code 1603", "install: exit code 1603"])
        self.assertFalse(DEST_UNIX.exists())

    def test_too_small_a_drive_is_1603_without_asking(self):
        mount = winetest.tmpfs(self, "64k")
        letter = next(l for l in "tsrqpon" if not (DOSDEVICES / (l + ":")).exists())
        link = DOSDEVICES / (letter + ":")
        link.symlink_to(mount)
        self.addCleanup(link.unlink)
        # Two files of 2.5 GB need more than 4 GiB: the requirement is not wrapped to 705 MB.
        big = self.work / "big-sizes"
        shutil.copytree(EXAMPLE, big, dirs_exist_ok=True)
        script = (EXAMPLE / "setup.inf").read_bytes()
        script = script.replace(b"quillard.exe,614400", b"quillard.exe,2500000000")
        script = re.sub(rb"remove\.exe,\d+", b"remove.exe,2500000000", script)
        self.assertEqual(script.count(b",2500000000"), 2)
        (big / "setup.inf").write_bytes(script)
        big_package = self.work / "big-sizes.exe"
        subprocess.run([str(MKINSTALL), "pack", "-q", str(big), "-o", str(big_package), "--arch",
                        winetest.ARCH], check=True)
        for package, required in ((self.package, 697430), (big_package, 5000046166)):
            with self.subTest(required=required):
                if self.log.exists():
                    self.log.unlink()
                code = self.install("/D=%s:\\Orvendel" % letter.upper(), package=package)
                self.assertEqual(code, 1603)
                lines = log_lines(self.log)
                self.assertTrue(any(l.startswith("setup: There is not enought space on disk "
                                                 "%s:\\  space required: %d bytes"
                                                 % (letter.upper(), required)) for l in lines),
                                lines)
                self.assertEqual(list(mount.iterdir()), [])

    def test_damaged_package_and_bad_switch(self):
        damaged = self.work / "damaged.exe"
        data = bytearray(self.package.read_bytes())
        data[-8] ^= 0xFF
        damaged.write_bytes(bytes(data))
        self.assertEqual(self.install(package=damaged), 1)
        self.assertEqual(log_lines(self.log)[-2:], ["install: Archive corrupted, CRC error.",
                                                     "install: exit code 1"])
        self.log.unlink()
        self.assertEqual(self.install("/quiet"), 2)
        self.assertFalse(DEST_UNIX.exists())

    def test_a_line_longer_than_the_systems_format_limit_is_logged_whole(self):
        # A registry line too long for setup's buffers is refused and logged as it stands; the
        # log's line holds more than the 1024 bytes the system's own formatting stops at.
        value = "v" * 1100
        script = (EXAMPLE / "setup.inf").read_bytes().decode("latin-1").replace(
            "DisplayName,1,Orvendel", "DisplayName,1," + value)
        folder = winetest.scratch_dir("long-line") / "package"
        shutil.copytree(EXAMPLE, folder)
        (folder / "setup.inf").write_bytes(script.encode("latin-1"))
        package = folder.parent / "long-line.exe"
        subprocess.run([str(MKINSTALL), "pack", "-q", "--no-check", str(folder), "-o",
                        str(package), "--arch", winetest.ARCH], check=True)
        self.assertEqual(self.install(package=package), 1603)
        refused = [l for l in log_lines(self.log) if l.startswith("setup: registry line does")]
        self.assertEqual(refused, ["setup: registry line does not fit: HKLM,SOFTWARE\\Microsoft"
                                   "\\Windows\\CurrentVersion\\Uninstall\\Orvendel,"
                                   "DisplayName,1," + value])


if __name__ == "__main__":
    winetest.main()
