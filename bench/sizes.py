"""The package bytes table: for three payloads, our package with the xz payload (and the default gzip
one) against the smallest the peers make of the same files:
  - NSIS `SetCompressor /SOLID lzma` with `SetCompressorDictSize 64` (its best), x86 stub;
  - `xz -9e` of a plain tar of the folder we pack (GNU tar, sorted names), plus our x86 stub, as
    small as a package with a general-purpose compressor gets.
The folder we pack is the payload in a folder of its own (Python's standard library holds a
LICENSE.txt of its own), a one-line setup.inf, a licence and the kit's Setup.exe, as a user's
package is; NSIS packs the payload alone (its script is its setup). Payloads: the race's
generated tree, Python's standard library without __pycache__, and the first 79 files (51 MB) of
Debian's Wine i386-windows folder, real PE DLLs. A payload whose folder is missing is skipped.
Prints one row per payload and the ratio to the smaller peer (the goal: at most 1.00)."""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from payloads import make_tree  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(os.environ.get("KIT_BUILD_ROOT", ROOT / "build"))
MKINSTALL = BUILD / "host" / "bin" / "mkinstall"
# The stub an xz package carries: the xz one where the build makes one of its own.
STUB = next(p for p in (BUILD / "win" / "bin" / "install_xz.exe", BUILD / "win" / "bin" / "install.exe")
            if p.exists())
SETUP = BUILD / "win" / "bin" / "setup.exe"
WORK = BUILD / "bench" / "sizes"
PYTHON_LIB = pathlib.Path("/usr/lib/python3.11")
WINE_PE = [pathlib.Path("/usr/lib/i386-linux-gnu/wine/i386-windows"),
           pathlib.Path("/usr/lib/wine/i386-windows")]


def python_tree(target):
    shutil.copytree(PYTHON_LIB, target, symlinks=False,
                    ignore=shutil.ignore_patterns("__pycache__"))


def wine_pe_tree(target):
    source = next(p for p in WINE_PE if p.is_dir())
    target.mkdir(parents=True)
    for name in sorted(os.listdir(source))[:79]:
        shutil.copy(source / name, target / name)


def generated_tree(target):
    make_tree(target, 50 << 20, 720, seed=20261212)


def payloads():
    yield "race tree", generated_tree
    if PYTHON_LIB.is_dir():
        yield "Python stdlib", python_tree
    else:
        print("sizes: no %s, Python's row skipped" % PYTHON_LIB)
    if any(p.is_dir() for p in WINE_PE):
        yield "Wine PE files", wine_pe_tree
    else:
        print("sizes: no Wine i386-windows folder, the PE row skipped")


def our_folder(tree, folder):
    shutil.copytree(tree, folder / "files", symlinks=False)
    (folder / "setup.inf").write_bytes(b"[Private]\r\nApplicationName=Bench\r\n")
    (folder / "license.txt").write_bytes(b"Bench\r\n")
    shutil.copy(SETUP, folder / "Setup.exe")


def ours(folder, out, compress):
    # Reproducible bytes: the file times are clamped.
    env = dict(os.environ, SOURCE_DATE_EPOCH="1700000000")
    subprocess.run([str(MKINSTALL), "pack", "-q", "--no-check", str(folder), "-o", str(out),
                    "--compress", compress], check=True, env=env)
    return out.stat().st_size


def nsis_lzma(tree, out, script):
    script.write_text("\n".join([
        "Target x86-unicode",
        "SetCompressor /SOLID lzma",
        "SetCompressorDictSize 64",
        'OutFile "%s"' % out,
        'InstallDir "C:\\bench"',
        "RequestExecutionLevel user",
        "Page instfiles",
        "Section",
        '  SetOutPath "$INSTDIR"',
        '  File /r "%s/*.*"' % tree,
        "SectionEnd",
        ""]))
    subprocess.run(["makensis", "-V1", str(script)], check=True)
    return out.stat().st_size


def xz_of_tar(folder, out):
    with open(out, "wb") as sink:
        tar = subprocess.Popen(["tar", "--sort=name", "--owner=0", "--group=0", "--numeric-owner",
                                "-cf", "-", "-C", str(folder), "."], stdout=subprocess.PIPE)
        subprocess.run(["xz", "-9e", "-T1", "-c"], stdin=tar.stdout, stdout=sink, check=True)
        tar.stdout.close()
        if tar.wait() != 0:
            raise SystemExit("sizes: tar failed on %s" % folder)
    return out.stat().st_size + STUB.stat().st_size


def describe(tree):
    files = [p for p in tree.rglob("*") if p.is_file()]
    return "%d files, %s bytes" % (len(files), "{:,}".format(sum(p.stat().st_size for p in files)))


def main():
    for tool in ("makensis", "xz", "tar"):
        if not shutil.which(tool):
            raise SystemExit("sizes: %s is missing (scripts/install-deps)" % tool)
    shutil.rmtree(WORK, ignore_errors=True)
    WORK.mkdir(parents=True)
    print("Package bytes (the x86 xz stub, %s, of %s bytes):" % (
        STUB.name, "{:,}".format(STUB.stat().st_size)))
    print("  %-14s %12s %12s %12s %12s %7s" % ("payload", "kit gzip", "kit xz", "NSIS lzma64",
                                                "xz-9e+stub", "xz/min"))
    for name, make in payloads():
        with tempfile.TemporaryDirectory(dir=WORK) as scratch:
            scratch = pathlib.Path(scratch)
            tree = scratch / "tree"
            make(tree)
            folder = scratch / "folder"
            our_folder(tree, folder)
            gzip = ours(folder, scratch / "kit-gzip.exe", "gzip")
            xz = ours(folder, scratch / "kit-xz.exe", "xz")
            nsis = nsis_lzma(tree, scratch / "nsis.exe", scratch / "bench.nsi")
            plain = xz_of_tar(folder, scratch / "plain.tar.xz")
            print("  %-14s %12s %12s %12s %12s %7.3f   (%s)" % (
                name, "{:,}".format(gzip), "{:,}".format(xz), "{:,}".format(nsis),
                "{:,}".format(plain), xz / min(nsis, plain), describe(tree)))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
