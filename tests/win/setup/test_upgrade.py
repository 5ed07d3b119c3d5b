"""Upgrades under Wine: version 2 of an application installed over version 1 finds it by the
script's uninstall entry, goes where it went, takes away what version 1 made and version 2 does
not ship (a dropped DLL, a renamed program, a folder no longer used, a renamed shortcut, a key and
a value), and leaves one remove log that remove.exe /S undoes whole; a version 2 that fails at its
very end leaves version 1 whole; an older version is refused silently with 1638 and asked about in
the wizard; the same version again is a repair."""
import pathlib
import shutil
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "ui"))
import screen  # noqa: E402
import winetest  # noqa: E402
from test_rollback import held  # noqa: E402
from test_wizard import WizardBase, harness, run_setup  # noqa: E402
from winetest import DRIVE_C, WIN_BIN, windows_path  # noqa: E402

winetest.screenshot = screen.screenshot

APP = "KitUpgrade"
ENTRY = r"SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\KitUpgrade"
VENDOR = r"Software\KitUpgradeVendor"
DEFAULT_DEST = r"C:\Program Files\KitUpgrade"
OTHER_DEST = r"C:\Apps\KitUp"

# What each version ships: version 2 drops old.dll and the folder sub, renames tool.exe to
# tool2.exe, changes app.exe and data.txt, adds new.dll; its program-group shortcut has another
# name and its desktop shortcut another target.
PAYLOAD = {
    "1.0": {"app.exe": b"MZ app 1", "old.dll": b"MZ old", "tool.exe": b"MZ tool",
            "data.txt": b"data of 1\r\n", "sub/plugin.dll": b"MZ plugin"},
    "2.0": {"app.exe": b"MZ app 2, larger", "tool2.exe": b"MZ tool 2",
            "data.txt": b"data of 2\r\n", "new.dll": b"MZ new"},
}
INSTALLED = {
    "1.0": {"app.exe", "old.dll", "tool.exe", "data.txt", "sub", "sub/plugin.dll", "remove",
            "remove/remove.exe", "remove/remove.log"},
    "2.0": {"app.exe", "tool2.exe", "data.txt", "new.dll", "remove", "remove/remove.exe",
            "remove/remove.log"},
}


def script(version, location=True):
    first = version == "1.0"
    payload = PAYLOAD[version]
    copies = "".join("%%0\\%s,%%1\\%s,100\n" % (rel.replace("/", "\\"), rel.replace("/", "\\"))
                     for rel in payload)
    return (
        "[Private]\nApplicationName=%s\nApplicationNameVer=%s %s\n"
        "DefaultDirectory=%%4\\%s\nSaveRemoveLog=%%1\\remove\\remove.log\n\n"
        "[CreateDirs]\n%%1\n%%1\\remove\n%s%%7\\%s\n\n"
        "[CopyFiles]\n%%0\\remove.exe,%%1\\remove\\remove.exe,40000\n%s\n"
        "[CreateShortcuts]\n%%1\\app.exe,%%7\\%s\\%s,App\n%%1\\%s,%%5\\%s Tool.lnk,Tool\n\n"
        "[AddRegistryKeys]\nHKLM,%s\nHKCU,%s\\App\n%s\n"
        "[AddRegistryValues]\nHKLM,%s,DisplayName,1,%s\n"
        "HKLM,%s,UninstallString,1,\"%%1\\remove\\remove.exe\"\n"
        "HKLM,%s,DisplayVersion,1,%s\n%s%s"
        "HKCU,%s\\App,Version,1,%s\n%s"
        % (APP, APP, version, APP,
           "%1\\sub\n" if first else "", APP,
           copies,
           APP, "App.lnk" if first else "App 2.lnk", "tool.exe" if first else "tool2.exe", APP,
           ENTRY, VENDOR, "HKCU,%s\\Old\n" % VENDOR if first else "",
           ENTRY, APP, ENTRY, ENTRY, version,
           "HKLM,%s,InstallLocation,1,%%1\n" % ENTRY if location else "",
           "HKLM,%s,Comments,1,only the first\n" % ENTRY if first else "",
           VENDOR, version, "HKCU,%s\\Old,Setting,1,x\n" % VENDOR if first else ""))


def make_package(version, location=True):
    folder = winetest.scratch_dir("upgrade-" + version) / "package"
    folder.mkdir(parents=True)
    shutil.copy(WIN_BIN / "setup.exe", folder / "Setup.exe")
    shutil.copy(WIN_BIN / "remove.exe", folder / "remove.exe")
    (folder / "license.txt").write_bytes(b"Licence\r\n")
    (folder / "setup.inf").write_bytes(script(version, location).replace("\n", "\r\n").encode())
    for rel, data in PAYLOAD[version].items():
        (folder / rel).parent.mkdir(parents=True, exist_ok=True)
        (folder / rel).write_bytes(data)
    return folder


def unix(path):
    return DRIVE_C / path[3:].replace("\\", "/")


def silent(folder, *args):
    """setup.exe /S with a log; returns (exit code, log lines without their stamps)."""
    log = folder.parent / "setup.log"
    if log.exists():
        log.unlink()
    code, _ = winetest.run_exit_code([windows_path(folder / "Setup.exe"), "/S",
                                      "/LOG=" + windows_path(log), *args], cwd=folder)
    text = log.read_bytes()[3:].decode("utf-8") if log.exists() else ""
    return code, [line[20:] for line in text.split("\r\n")[:-1]]


def installed(dest):
    root = unix(dest)
    return {str(p.relative_to(root)) for p in root.rglob("*")} if root.exists() else set()


def shortcuts():
    """The program group, its links and the desktop's link, wherever the profile has them."""
    return sorted(str(p.relative_to(DRIVE_C)) for p in DRIVE_C.glob("users/*/**/*")
                  if APP in p.name or APP in p.parent.name)


def value(root, key, name):
    return dict(harness("regget", root, key, name)).get("VALUE")


def key_exists(root, key):
    return winetest.wine("reg", "query", root + "\\" + key).returncode == 0


def machine(dest):
    """What either version changes: the installation's tree and the shortcuts with every file's
    bytes, the uninstall entry's and the vendor's keys as the registry lists them."""
    tree = {}
    for p in sorted(unix(dest).rglob("*")) + [DRIVE_C / l for l in shortcuts()]:
        tree[str(p)] = p.read_bytes() if p.is_file() else None
    keys = [winetest.wine("reg", "query", key, "/s").stdout
            for key in ("HKLM\\" + ENTRY, "HKCU\\" + VENDOR)]
    return tree, keys


def remove_log(dest):
    data = (unix(dest) / "remove" / "remove.log").read_bytes()[3:].decode("utf-8")
    sections, current = {}, None
    for line in data.split("\r\n"):
        if line.startswith("["):
            current = sections.setdefault(line, [])
        elif line and current is not None:
            current.append(line)
    return sections


class Upgrade(WizardBase):
    def clean(self):
        super().clean()
        for dest in (DEFAULT_DEST, r"C:\Apps"):
            shutil.rmtree(unix(dest), ignore_errors=True)
        for p in DRIVE_C.glob("users/*/**/%s*" % APP):
            if p.is_dir():
                shutil.rmtree(p, ignore_errors=True)
            else:
                p.unlink()
        harness("regdel", "HKLM", ENTRY)
        harness("regdel", "HKCU", VENDOR)

    def assert_version_2(self, dest):
        self.assertEqual(installed(dest), INSTALLED["2.0"])
        for rel, data in PAYLOAD["2.0"].items():
            self.assertEqual((unix(dest) / rel).read_bytes(), data, rel)
        self.assertEqual(value("HKLM", ENTRY, "DisplayVersion"), "2.0")

    def test_version_2_replaces_version_1_and_one_uninstall_leaves_nothing(self):
        # With InstallLocation the earlier folder is read from the entry; without it, from where
        # its uninstall command finds its remove log. The second one was installed elsewhere with
        # /D=, and version 2 without /D= goes there too.
        for location, dest, args in ((True, DEFAULT_DEST, ()),
                                     (False, OTHER_DEST, ("/D=" + OTHER_DEST,))):
            with self.subTest(location=location, dest=dest):
                self.clean()
                code, lines = silent(make_package("1.0", location), *args)
                self.assertEqual(code, 0, lines)
                self.assertEqual(installed(dest), INSTALLED["1.0"])
                v1_links = shortcuts()
                self.assertEqual(len(v1_links), 3, v1_links)  # the group, its link, the desktop's
                self.assertTrue(key_exists("HKCU", VENDOR + r"\Old"))

                code, lines = silent(make_package("2.0", location))
                self.assertEqual(code, 0, lines)
                self.assertIn("setup: found version 1.0 at " + dest, lines)
                self.assertIn("setup: upgrade to version 2.0 over version 1.0", lines)
                self.assertIn("setup: destination " + dest, lines)
                self.assertIn("setup: removed the earlier version's file %s\\old.dll" % dest,
                              lines)
                self.assertIn("setup: removed the earlier version's directory %s\\sub" % dest,
                              lines)
                self.assert_version_2(dest)
                self.assertFalse(unix(DEFAULT_DEST if dest == OTHER_DEST else OTHER_DEST)
                                 .exists(), "one installation")
                links = shortcuts()
                self.assertEqual([l for l in links if l.endswith("App.lnk")], [])
                self.assertEqual(len([l for l in links if l.endswith("App 2.lnk")]), 1, links)
                desktop = [l for l in links if l.endswith("Tool.lnk")]
                self.assertEqual(len(desktop), 1, links)
                read = harness("link", "C:\\" + desktop[0].replace("/", "\\"))
                self.assertEqual(dict(read)["PATH"], dest + "\\tool2.exe")
                self.assertFalse(key_exists("HKCU", VENDOR + r"\Old"))
                self.assertIsNone(value("HKLM", ENTRY, "Comments"))
                self.assertEqual(value("HKCU", VENDOR + r"\App", "Version"), "2.0")
                # One log for what either version made that is still there: the vendor's key
                # and (installed with /D=) the folder above the installation, which version 1
                # made, are in it once; every folder comes before its parents.
                log = remove_log(dest)
                self.assertIn("HKCU,%s" % VENDOR, log["[DelRegKeys]"])
                self.assertEqual(len(log["[DelFiles]"]), len(set(log["[DelFiles]"])))
                dirs = log["[DelDirs]"]
                if dest == OTHER_DEST:
                    self.assertEqual(dirs[-1], r"C:\Apps")
                for i, d in enumerate(dirs):
                    for later in dirs[i + 1:]:
                        self.assertFalse(later.startswith(d + "\\"), (d, later))

                code, _ = winetest.run_exit_code([dest + r"\remove\remove.exe", "/S"])
                self.assertEqual(code, 0)
                self.assertFalse(unix(dest).exists(), installed(dest))
                self.assertFalse(unix(r"C:\Apps").exists())
                self.assertEqual(shortcuts(), [])
                self.assertFalse(key_exists("HKLM", ENTRY))
                self.assertFalse(key_exists("HKCU", VENDOR))

    def test_user_files_stay_and_their_folders_with_them(self):
        self.assertEqual(silent(make_package("1.0"))[0], 0)
        dest = unix(DEFAULT_DEST)
        (dest / "notes.txt").write_bytes(b"mine")
        (dest / "sub" / "mine.txt").write_bytes(b"mine too")
        code, lines = silent(make_package("2.0"))
        self.assertEqual(code, 0, lines)
        self.assertEqual((dest / "notes.txt").read_bytes(), b"mine")
        self.assertEqual((dest / "sub" / "mine.txt").read_bytes(), b"mine too")
        self.assertFalse((dest / "sub" / "plugin.dll").exists())
        self.assertIn(DEFAULT_DEST + r"\sub", remove_log(DEFAULT_DEST)["[DelDirs]"])
        code, _ = winetest.run_exit_code([DEFAULT_DEST + r"\remove\remove.exe", "/S"])
        self.assertEqual(sorted(str(p.relative_to(dest)) for p in dest.rglob("*")),
                         ["notes.txt", "sub", "sub/mine.txt"])

    def test_a_planted_earlier_log_removes_nothing_outside_the_installation(self):
        # The earlier log is a file anyone who can write the installation's folder may change: a
        # file outside its folders, and one reached through a link in them, are left.
        self.assertEqual(silent(make_package("1.0"))[0], 0)
        victim = DRIVE_C / "victim"
        shutil.rmtree(victim, ignore_errors=True)
        victim.mkdir()
        self.addCleanup(shutil.rmtree, victim, True)
        (victim / "precious.txt").write_bytes(b"precious")
        (victim / "through-link.txt").write_bytes(b"also precious")
        dest = unix(DEFAULT_DEST)
        (dest / "link").symlink_to(victim)
        log = dest / "remove" / "remove.log"
        text = log.read_bytes().decode("utf-8")
        text = text.replace("[DelFiles]\r\n", "[DelFiles]\r\nC:\\victim\\precious.txt\r\n"
                            "%s\\link\\through-link.txt\r\n" % DEFAULT_DEST)
        log.write_bytes(text.encode("utf-8"))
        code, lines = silent(make_package("2.0"))
        self.assertEqual(code, 0, lines)
        self.assertEqual((victim / "precious.txt").read_bytes(), b"precious")
        self.assertEqual((victim / "through-link.txt").read_bytes(), b"also precious")
        self.assertIn("setup: left the earlier version's file, outside the installation: "
                      "C:\\victim\\precious.txt", lines)
        self.assertFalse((dest / "old.dll").exists())
        (dest / "link").unlink()

    def test_a_run_failing_at_its_end_puts_version_1_back_whole(self):
        # Version 2 fails at its very last step: the earlier remove log, which its own log
        # replaces, is held open by a running program. By then it has taken away what version 1
        # made and it does not (files, a folder, a shortcut, a value, a key); all of it comes
        # back byte for byte, and nothing it kept aside is left.
        self.assertEqual(silent(make_package("1.0"))[0], 0)
        before = machine(DEFAULT_DEST)
        with held(unix(DEFAULT_DEST) / "remove" / "remove.log"):
            code, lines = silent(make_package("2.0"))
        self.assertEqual(code, 1603, lines)
        for taken in ("file %s\\old.dll" % DEFAULT_DEST,
                      "file %s\\sub\\plugin.dll" % DEFAULT_DEST,
                      "registry value HKLM,%s,Comments" % ENTRY,
                      "registry key HKCU,%s\\Old" % VENDOR):
            self.assertIn("setup: removed the earlier version's " + taken, lines)
        self.assertIn("setup: undoing the installation", lines)
        self.assertEqual(machine(DEFAULT_DEST), before)
        self.assertFalse(any("removed the earlier version's directory" in l for l in lines),
                         lines)
        self.assertEqual(installed(DEFAULT_DEST), INSTALLED["1.0"])

        # Version 1 is whole: version 2 now replaces it as any upgrade does.
        code, lines = silent(make_package("2.0"))
        self.assertEqual(code, 0, lines)
        self.assert_version_2(DEFAULT_DEST)
        self.assertEqual([l for l in shortcuts() if ".setup-" in l], [])

    def test_an_older_version_silently_is_1638_and_changes_nothing(self):
        self.assertEqual(silent(make_package("2.0"))[0], 0)
        before = {p: p.read_bytes() for p in unix(DEFAULT_DEST).rglob("*") if p.is_file()}
        code, lines = silent(make_package("1.0"))
        self.assertEqual(code, 1638, lines)
        self.assertIn("setup: found version 2.0 at " + DEFAULT_DEST, lines)
        self.assertIn("setup: not installed: a newer version is installed, version 2.0", lines)
        self.assertEqual(lines[-1], "setup: exit code 1638")
        self.assertFalse(any(l.startswith("setup: copied") for l in lines), lines)
        self.assertEqual({p: p.read_bytes() for p in unix(DEFAULT_DEST).rglob("*")
                          if p.is_file()}, before)
        self.assert_version_2(DEFAULT_DEST)

    def test_the_same_version_again_repairs(self):
        self.assertEqual(silent(make_package("2.0"))[0], 0)
        log_before = remove_log(DEFAULT_DEST)
        (unix(DEFAULT_DEST) / "new.dll").unlink()
        (unix(DEFAULT_DEST) / "data.txt").write_bytes(b"damaged")
        code, lines = silent(make_package("2.0"))
        self.assertEqual(code, 0, lines)
        self.assertIn("setup: repair: version 2.0 over version 2.0", lines)
        self.assertFalse(any("earlier version's" in l for l in lines), lines)
        self.assert_version_2(DEFAULT_DEST)
        self.assertEqual({k: sorted(v) for k, v in remove_log(DEFAULT_DEST).items()},
                         {k: sorted(v) for k, v in log_before.items()})

    def test_an_older_version_in_the_wizard_asks_first(self):
        self.assertEqual(silent(make_package("2.0"))[0], 0)
        folder = make_package("1.0")
        question = ("A newer version of KitUpgrade (2.0) is already installed on this computer."
                    "\\n\\nDo you want to replace it with the older version 1.0?")
        code, result = run_setup(folder, ["msgbox Setup - \"%s\"" % question,
                                          "snap upgrade-older-version-question",
                                          "msgbox Setup no", "ended"])
        self.assertDriver(result)
        self.assertEqual(code, 0)
        self.assert_version_2(DEFAULT_DEST)
        # Yes goes on to the wizard, where the installed version's folder is proposed.
        code, result = run_setup(folder, [
            "msgbox Setup yes", "wait #32770 Welcome", "click 6",
            'wait #32770 "Software License Agreement"', "click 1002", "click 6",
            'wait #32770 "Choose Destination Location"', "text 1012", "click 7",
            'wait #32770 "Exit Setup"', "click 1", "ended"])
        self.assertDriver(result)
        self.assertIn('TEXT 1012 "%s"' % DEFAULT_DEST.replace("\\", "\\\\"), result.lines)
        self.assert_version_2(DEFAULT_DEST)


if __name__ == "__main__":
    winetest.main()
