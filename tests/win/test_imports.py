"""Every shipped program imports KnownDLLs only (no C or C++ runtime, no helper DLL, nothing the
system would look for beside the program), and carries the header flags and the manifest that a
program started from a user's Downloads folder needs."""
import re
import struct
import subprocess
import unittest

import winetest

# Windows' KnownDLLs among the system DLLs: never searched for, so never taken from the folder
# the program runs from. COMCTL32 is not one (the programs load it from the system directory).
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "ole32.dll",
               "advapi32.dll", "shlwapi.dll", "comdlg32.dll"}

DYNAMIC_BASE, NX_COMPAT, TERMINAL_SERVER_AWARE = 0x40, 0x100, 0x8000
RELOCS_STRIPPED, SCN_MEM_WRITE = 0x1, 0x80000000
LEVELS = {"install.exe": "requireAdministrator", "install_xz.exe": "requireAdministrator",
          "setup.exe": "asInvoker", "waitexec.exe": "asInvoker", "remove.exe": "highestAvailable"}


def headers(image):
    """(file characteristics, DllCharacteristics, {section name: characteristics})."""
    pe = struct.unpack_from("<I", image, 60)[0]
    count, = struct.unpack_from("<H", image, pe + 6)
    optional, characteristics = struct.unpack_from("<HH", image, pe + 20)
    dll, = struct.unpack_from("<H", image, pe + 24 + 70)
    table = pe + 24 + optional
    sections = {image[table + 40 * i:table + 40 * i + 8].rstrip(b"\0").decode():
                struct.unpack_from("<I", image, table + 40 * i + 36)[0] for i in range(count)}
    return characteristics, dll, sections


def manifest(image):
    """The application manifest's text, found in the image's bytes."""
    start = image.find(b"<?xml")
    end = image.find(b"</assembly>", start)
    return image[start:end + len("</assembly>")].decode("utf-8") if start >= 0 else None


def imported_dlls(exe):
    dump = subprocess.run([winetest.ARCH_FACTS["objdump"], "-p", str(exe)], check=True,
                          stdout=subprocess.PIPE, text=True).stdout
    return {m.lower() for m in re.findall(r"DLL Name: (\S+)", dump)}


class ShippedImports(unittest.TestCase):
    def test_only_system_dlls(self):
        for exe in (winetest.WIN_BIN / n for n in winetest.SHIPPED):
            with self.subTest(exe=exe.name):
                dlls = imported_dlls(exe)
                self.assertTrue(dlls, "no import table")
                self.assertLessEqual(dlls, SYSTEM_DLLS)
                self.assertFalse({d for d in dlls if "msvcr" in d or "libgcc" in d or "libstdc" in d})

    def test_images_are_of_the_tree_architecture(self):
        # PE32 for x86 and PE32+ for x64, read from the headers themselves.
        for exe in (winetest.WIN_BIN / n for n in winetest.SHIPPED):
            with self.subTest(exe=exe.name):
                image = exe.read_bytes()
                pe = struct.unpack_from("<I", image, 60)[0]
                machine, = struct.unpack_from("<H", image, pe + 4)
                magic, = struct.unpack_from("<H", image, pe + 24)
                self.assertEqual((machine, magic),
                                 (winetest.ARCH_FACTS["machine"], winetest.ARCH_FACTS["pe_magic"]))

    def test_flags_relocations_and_read_only_resources(self):
        for exe in (winetest.WIN_BIN / n for n in winetest.SHIPPED):
            with self.subTest(exe=exe.name):
                characteristics, dll, sections = headers(exe.read_bytes())
                flags = DYNAMIC_BASE | NX_COMPAT | TERMINAL_SERVER_AWARE
                self.assertEqual(dll & flags, flags, hex(dll))
                # A random base needs the relocations to move the image there (an x86-64 image
                # whose code is all relative may have none to keep, but none stripped).
                self.assertFalse(characteristics & RELOCS_STRIPPED)
                self.assertFalse(sections[".rsrc"] & SCN_MEM_WRITE, hex(sections[".rsrc"]))

    def test_manifest(self):
        import xml.etree.ElementTree as ET
        v1, v3 = "{urn:schemas-microsoft-com:asm.v1}", "{urn:schemas-microsoft-com:asm.v3}"
        for exe in (winetest.WIN_BIN / n for n in winetest.SHIPPED):
            with self.subTest(exe=exe.name):
                text = manifest(exe.read_bytes())
                self.assertIsNotNone(text)
                root = ET.fromstring(text)
                level = root.find(".//%srequestedExecutionLevel" % v3)
                self.assertEqual(level.get("level"), LEVELS[exe.name])
                self.assertEqual(level.get("uiAccess"), "false")
                oses = root.findall(".//{urn:schemas-microsoft-com:compatibility.v1}supportedOS")
                self.assertEqual(len(oses), 5)  # Vista, 7, 8, 8.1, 10 and 11
                aware = root.find(".//{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
                                  "dpiAware")
                self.assertEqual(aware.text, "true")
                controls = [a.get("version") for a in root.findall(
                    ".//%sdependentAssembly/%sassemblyIdentity" % (v1, v1))
                    if a.get("name") == "Microsoft.Windows.Common-Controls"]
                self.assertEqual(controls, [] if exe.name == "waitexec.exe" else ["6.0.0.0"])

    def test_packed_elevation_keeps_a_valid_manifest(self):
        # mkinstall rewrites the stub's level in place; the system must still read the manifest.
        import xml.etree.ElementTree as ET
        v3 = "{urn:schemas-microsoft-com:asm.v3}"
        example = winetest.WIN_BIN.parent / "examples" / "orvendel"
        package = winetest.scratch_dir("elevation") / "p.exe"
        stub = (winetest.WIN_BIN / "install.exe").read_bytes()
        for elevation, level in (("user", "asInvoker"), ("highest", "highestAvailable"),
                                 ("admin", "requireAdministrator")):
            with self.subTest(elevation=elevation):
                subprocess.run([str(winetest.MKINSTALL), "pack", str(example), "-o", str(package),
                                "-q", "--arch", winetest.ARCH, "--elevation", elevation],
                               check=True)
                packed = package.read_bytes()
                self.assertEqual(len(packed[:len(stub)]), len(stub))
                text = manifest(packed[:len(stub)])
                node = ET.fromstring(text).find(".//%srequestedExecutionLevel" % v3)
                self.assertEqual(node.get("level"), level)
                # Nothing but the field (the longest value and its quote) changed.
                changed = [i for i, (a, b) in enumerate(zip(stub, packed)) if a != b] or [0]
                self.assertLessEqual(changed[-1] - changed[0], len('requireAdministrator"') - 1)
                info = subprocess.run([str(winetest.MKINSTALL), "info", str(package)], check=True,
                                      stdout=subprocess.PIPE, text=True).stdout
                self.assertIn("elevation: %s\n" % elevation, info)

    def test_waitexec_imports_kernel32_only(self):
        self.assertEqual(imported_dlls(winetest.WIN_BIN / "waitexec.exe"), {"kernel32.dll"})

    def test_checker_sees_a_runtime(self):
        # The probe is an ordinary MinGW program: it must be caught, or the check proves nothing.
        self.assertIn("msvcrt.dll", imported_dlls(winetest.WIN_TESTS / "probe.exe"))


if __name__ == "__main__":
    winetest.main()
