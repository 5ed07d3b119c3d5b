"""Runs a program under test together with the UI driver (uidriver.exe) and collects what it saw.

A suite imports this module beside winetest; the driver's commands are documented at the top of
uidriver.cpp. "snap NAME" lines in a script make the driver pause while a screenshot of the display
is saved as build/screenshots/ARCH/NAME.png."""
import os
import pathlib
import subprocess
import threading

import winetest

DRIVER = winetest.WIN_TESTS / "uidriver.exe"


def draw_frames():
    """Makes Wine draw window frames and captions itself. Xvfb runs no window manager, so screenshots
    would otherwise show dialogs without their title bars. Idempotent; call it once per suite."""
    winetest.wine("reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Decorated", "/t",
                  "REG_SZ", "/d", "N", "/f", timeout=60)


class Result:
    def __init__(self, code, lines, errors=""):
        self.code = code
        self.lines = lines
        self.errors = errors  # what Wine or the driver wrote on standard error

    def messages(self):
        """(caption, text) of every message box the driver answered, in order."""
        return [_unquote_pair(l[len("MSGBOX "):]) for l in self.lines if l.startswith("MSGBOX ")]

    def box_areas(self):
        """(left, top, right, bottom) of each message box's client area on the screen, in the
        order the boxes were seen."""
        return [tuple(map(int, l.split()[1:])) for l in self.lines if l.startswith("BOXAREA ")]

    def texts(self):
        """{control: text} of every TEXT line (the last one wins)."""
        out = {}
        for l in self.lines:
            if l.startswith("TEXT "):
                name, _, rest = l[5:].partition(" ")
                out[name] = _unquote(rest)
        return out

    def __str__(self):
        text = "driver exit %d:\n%s" % (self.code, "\n".join(self.lines))
        if self.errors.strip():
            text += "\nstandard error:\n" + self.errors[-3000:]
        return text


def _unquote(text):
    text = text.strip()
    assert text.startswith('"') and text.endswith('"'), text
    out, i = [], 1
    while i < len(text) - 1:
        c = text[i]
        if c == "\\":
            i += 1
            c = {"n": "\n", "r": "\r", "t": "\t"}.get(text[i], text[i])
        out.append(c)
        i += 1
    return "".join(out)


def _unquote_pair(text):
    # Two quoted texts separated by a space: find the closing quote of the first.
    i = 1
    while text[i] != '"':
        i += 2 if text[i] == "\\" else 1
    return _unquote(text[: i + 1]), _unquote(text[i + 2:])


def run_driver(script, timeout=120, program=None):
    """Runs the driver over SCRIPT (a list of command lines); returns a Result. A "watch" line
    in the script is answered once PROGRAM (a Program) has ended."""
    d = winetest.scratch_dir("ui")
    path = d / "script.txt"
    path.write_text("\n".join(script) + "\n", encoding="utf-8")
    env = dict(os.environ, WINE_TIMEOUT=str(timeout))
    errors = open(d / "stderr.txt", "wb")
    proc = subprocess.Popen([str(winetest.WINE_RUN), str(DRIVER), "-f", winetest.windows_path(path)],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=errors, env=env)
    lines = []
    failure = None

    def answer():
        try:
            proc.stdin.write(b"\n")
            proc.stdin.flush()
        except (BrokenPipeError, ValueError):
            pass

    def answer_when_ended():
        program.wait()
        answer()

    for raw in proc.stdout:
        line = raw.decode("utf-8", "replace").rstrip("\r\n")
        lines.append(line)
        if line == "WATCH":
            if program is None:
                raise AssertionError("a watch needs the program under test")
            # The driver goes on reading windows meanwhile, so wait in a thread of our own.
            threading.Thread(target=answer_when_ended, daemon=True).start()
        if line.startswith("SNAP "):
            try:
                winetest.screenshot(line[5:].strip())
            except AssertionError as e:
                # The driver still waits for its answer; the failure is raised once it has ended.
                failure = failure or e
            answer()
    proc.wait(timeout=timeout + 30)
    errors.close()
    if failure:
        raise failure
    return Result(proc.returncode, lines,
                  (d / "stderr.txt").read_bytes().decode("utf-8", "replace"))


class Program:
    """A program under test started under Wine in the background."""

    def __init__(self, program, *args, timeout=120, cwd=None, env=None, stderr=None):
        full_env = dict(os.environ, WINE_TIMEOUT=str(timeout))
        if env:
            full_env.update(env)
        self.proc = subprocess.Popen([str(winetest.WINE_RUN), str(program), *map(str, args)],
                                     cwd=cwd, env=full_env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL if stderr is None else stderr)
        self.timeout = timeout

    def wait(self):
        """The program's exit code (wine-run's status: the low 8 bits, 124 on timeout)."""
        return self.proc.wait(timeout=self.timeout + 30)


def run_program_with_driver(program, args, script, timeout=120, cwd=None, env=None, stderr=None):
    """Starts PROGRAM, drives it with SCRIPT; returns (program's exit code, driver Result).
    STDERR, a file, receives the program's (and Wine's) standard error."""
    prog = Program(program, *args, timeout=timeout, cwd=cwd, env=env, stderr=stderr)
    try:
        result = run_driver(script, timeout=timeout, program=prog)
    finally:
        code = prog.wait()
    return code, result


class _StartedWhenWatched:
    """A command line run through spawn.exe (its full 32-bit exit code), started only when the
    driver's watch has begun: run_driver calls wait() once the driver prints WATCH."""

    def __init__(self, command_line, timeout, cwd, env):
        self.args = (command_line, timeout, cwd, env)
        self.result = None
        self.lock = threading.Lock()  # a second wait() waits for the run the first one started

    def wait(self):
        with self.lock:
            if self.result is None:
                command_line, timeout, cwd, env = self.args
                self.result = winetest.run_exit_code(command_line, timeout=timeout, cwd=cwd,
                                                     env=env)
        return self.result


def run_without_windows(command_line, timeout=180, cwd=None, env=None):
    """Runs COMMAND_LINE (a list) while the driver fails on any visible top-level window, from
    before the program starts until it has ended. Returns (full exit code, driver Result)."""
    program = _StartedWhenWatched(command_line, timeout, cwd, env)
    result = run_driver(["watch * *"], timeout=timeout, program=program)
    if result.code != 0:
        # A window is up and may wait for a click that never comes: say so now rather than
        # after the program's time limit.
        raise AssertionError("a window appeared during an unattended run: %s" % result)
    code, _ = program.wait()
    return code, result
