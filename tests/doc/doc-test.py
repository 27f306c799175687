#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# The documentation's test: every marked command block and code snippet of
# the READMEs and the manual pages runs as written, and what it prints is
# compared with the output the text shows.
#
# Marks. In Markdown, the line before a fenced block:
#     <!-- doc-test: NAME [STAGE] [KEY=VALUE...] -->
# In a manual page (the page as the build configured it), the line before
# a `.B` command line or an `.EX`/`.EE` block:
#     .\" doc-test: NAME [STAGE] [KEY=VALUE...]
# In a C++ source (the examples' opening comments), the line before the
# indented comment lines that hold the commands:
#     // doc-test: NAME [STAGE] [KEY=VALUE...]
# STAGE says where the block runs: host (the default: this run), build
# (builds of the whole project: cross builds, packages, installs; run with
# --stage build) or board (the emulated board; --stage board). KEY=VALUE:
#     status=N       the status the block's last command ends with (default 0)
#     same=PATH      the block is the file PATH of the source tree, byte for byte
#     in=PATH        the block's lines are lines of that file, as they stand
#     needs=A,B      programs the block runs; one missing fails the block
#                    with a line naming scripts/bootstrap.sh
#     under=WORDS    each command runs as WORDS COMMAND (a manual page's
#                    command for a real board, run on the simulated one)
#     timeout=S      the block's time limit (default 60 s)
#     replace=OLD=>NEW   the test runs NEW where the block says OLD: for a
#                    line that would change the machine outside the tree
#                    (an install into /usr/local) or that the test command
#                    has run already (scripts/bootstrap.sh); several are
#                    joined with ';'
#     numbers        (a word) the numbers of the output may differ from the
#                    text's (a clock's reading that depends on the boot)
#     installed      (a word) the block runs as after the README's install:
#                    this build installed into a scratch prefix, whose bin/
#                    is first on PATH and whose pkg-config files are found
#
# Shell blocks (sh, or a manual page's command) run in a scratch folder of
# their own, one shell per block, so that a setting made on one line holds
# for the next. For the host's blocks `build/host` there is the build
# folder under test and the build's programs are on PATH. For the build and
# board stages the folder is a fresh view of the source tree (its entries
# linked; `build/` empty but for the emulated board's cache and, for a
# board block that does not configure it itself, the armhf build under
# test as build/armhf), where the block builds what it says as a user
# would; a build's bare -j runs as -jN (N from CMAKE_BUILD_PARALLEL_LEVEL,
# else 4), the tests' share of the machine. The placeholders of the text
# are real programs: ./your-program and ./my-program (a program that reads
# the EEPROM at 0x50 and the chip at 0x48), MyApp.cpp (an application of
# your own), and, for the build and board stages, my-app/ holding it with
# the README's CMakeLists.txt.
#
# Inside a shell block, a line is output when it starts with a digit, with
# white space (not continuing a line ending in \ or a quote left open), or
# is "..." (any lines); every other line, with the lines its \ or open
# quote continues, is a command. In a block of "$ " lines those are the
# commands and every other line output. The output lines after a command
# are compared with what it writes on standard output (trailing white
# space ignored). A command that fails ends the block.
#
# C++ blocks compile with the project's warnings as errors (-Wall -Wextra
# -Werror, C++17, unsigned char) against the headers of the source tree:
# a block that defines setup() as it stands, any other inside a function of
# a file that includes every public header. CMake blocks that call
# find_package(boardrt) are the CMakeLists.txt of my-app/, configured
# against this build installed into a scratch prefix and built; a warning
# fails them.
#
# usage: doc-test.py --source DIR --build DIR --work DIR [--stage STAGE]
#                    [--list] FILE...
#   FILE is a Markdown file, a configured manual page or a C++ source.
#   Prints one line a block of the stage ("ok - FILE:LINE NAME" or
#   "not ok - ...", then what went wrong), and exits 1 when a block failed
#   or the stage has no marked block.
import argparse
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys

MD_MARK = re.compile(r"^<!--\s*doc-test:\s*(.*?)\s*-->\s*$")
CXX_MARK = re.compile(r"^//\s*doc-test:\s*(.*?)\s*$")
ROFF_MARK = re.compile(r'^\.\\"\s*doc-test:\s*(.*?)\s*$')
STAGES = ("host", "build", "board")
FLAGS = ("installed", "numbers")


class Block:
    def __init__(self, path, line, mark, lang, text):
        self.path, self.line, self.lang, self.text = path, line, lang, text
        words = shlex.split(mark)
        if not words:
            raise SystemExit(f"{path}:{line}: a doc-test mark without a name")
        self.name = words[0]
        self.stage = "host"
        self.options = {}
        for w in words[1:]:
            if w in STAGES:
                self.stage = w
            elif w in FLAGS:
                self.options[w] = True
            elif "=" in w:
                key, value = w.split("=", 1)
                self.options[key] = value
            else:
                raise SystemExit(f"{path}:{line}: doc-test mark: unknown word '{w}'")

    def where(self):
        return f"{self.path}:{self.line} {self.name}"


def roff_text(line):
    """A manual page's line as the reader sees it."""
    if line.startswith(".B ") or line.startswith(".I "):
        line = line[3:]
    elif line.startswith("."):
        return None
    for roff, plain in (("\\-", "-"), ("\\(aq", "'"), ("\\(dq", '"'), ("\\&", ""),
                        ("\\fB", ""), ("\\fI", ""), ("\\fR", ""), ("\\fP", ""), ("\\e", "\\")):
        line = line.replace(roff, plain)
    return line


def blocks_of(path):
    lines = open(path, encoding="utf-8").read().split("\n")
    found = []
    markdown = path.endswith(".md")
    source = path.endswith(".cpp") or path.endswith(".h")
    i = 0
    while i < len(lines):
        m = (MD_MARK if markdown else CXX_MARK if source else ROFF_MARK).match(lines[i])
        if not m:
            i += 1
            continue
        mark, at = m.group(1), i + 1
        i += 1
        if source:
            body = []
            while i < len(lines) and re.match(r"^//\s+\S", lines[i]):
                body.append(lines[i][2:].lstrip())
                i += 1
            if not body:
                raise SystemExit(f"{path}:{at}: a doc-test mark not followed by commented commands")
            found.append(Block(path, at + 1, mark, "sh", "\n".join(body) + "\n"))
        elif markdown:
            if i >= len(lines) or not lines[i].startswith("```"):
                raise SystemExit(f"{path}:{at}: a doc-test mark not followed by a fenced block")
            lang = lines[i][3:].strip() or "text"
            body = []
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                body.append(lines[i])
                i += 1
            found.append(Block(path, at + 1, mark, lang, "\n".join(body) + "\n"))
        elif i < len(lines) and lines[i].startswith(".B "):
            found.append(Block(path, at + 1, mark, "sh", roff_text(lines[i]) + "\n"))
        elif i < len(lines) and lines[i].startswith(".EX"):
            body = []
            i += 1
            while i < len(lines) and not lines[i].startswith(".EE"):
                text = roff_text(lines[i])
                if text is not None:
                    body.append(text)
                i += 1
            found.append(Block(path, at + 1, mark, "sh", "\n".join(body) + "\n"))
        else:
            raise SystemExit(f"{path}:{at}: a doc-test mark not followed by .B or .EX")
    return found


def is_output(line, continued):
    if continued:
        return False
    return line == "..." or bool(re.match(r"^[0-9\s]", line))


def open_quote(text):
    """The quote character left open at the end of a shell text, or None."""
    quote = None
    i = 0
    while i < len(text):
        c = text[i]
        if quote == "'":
            if c == "'":
                quote = None
        elif c == "\\":
            i += 1
        elif quote == '"':
            if c == '"':
                quote = None
        elif c in "'\"":
            quote = c
        elif c == "#" and (i == 0 or text[i - 1] in " \t\n;&|("):
            while i < len(text) and text[i] != "\n":
                i += 1
        i += 1
    return quote


def shell_steps(text):
    """(command, expected output lines) in order."""
    lines = text.split("\n")
    if any(line.startswith("$ ") for line in lines):
        # A session: the commands follow "$ ", everything else is output.
        steps = []
        for line in lines:
            if line.startswith("$ "):
                steps.append([line[2:], []])
            elif steps and line:
                steps[-1][1].append(line)
        return steps
    steps = []
    command = None
    continued = False
    for line in lines:
        if not continued and (line.strip() == "" or line.lstrip().startswith("#")):
            continued = False
            continue
        if is_output(line, continued):
            if not steps:
                raise ValueError(f"output before any command: {line!r}")
            steps[-1][1].append(line)
            continue
        if continued:
            command += "\n" + line
        else:
            command = line
            steps.append([None, []])
        continued = line.endswith("\\") or open_quote(command) is not None
        steps[-1][0] = command
    return steps


def output_matches(expected, got, any_numbers=False):
    """Lines compared without trailing white space; "..." stands for any
    lines; with any_numbers, every run of digits for any other."""
    got = [g.rstrip() for g in got]
    expected = [e.rstrip() for e in expected]
    if any_numbers:
        got = [re.sub(r"[0-9]+", "0", g) for g in got]
        expected = [re.sub(r"[0-9]+", "0", e) for e in expected]

    def match(e, g):
        if not e:
            return not g
        if e[0] == "...":
            return any(match(e[1:], g[k:]) for k in range(len(g) + 1))
        return bool(g) and e[0] == g[0] and match(e[1:], g[1:])

    return match(expected, got)


def shown(lines, most=40):
    """Output lines for a report, the first `most` of them."""
    if len(lines) <= most:
        return "\n".join(lines)
    return "\n".join(lines[:most] + [f"... ({len(lines) - most} lines more)"])


class Run:
    def __init__(self, args):
        self.source = os.path.abspath(args.source)
        self.build = os.path.abspath(args.build)
        self.work = os.path.abspath(args.work)
        self.prefix = None
        self.jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        self.failed = 0
        self.passed = 0

    def say(self, block, ok, why=""):
        if ok:
            self.passed += 1
            print(f"ok - {block.where()}")
        else:
            self.failed += 1
            print(f"not ok - {block.where()}")
            for line in why.rstrip("\n").split("\n"):
                print(f"    {line}")

    def scratch(self, block):
        d = os.path.join(self.work, block.name)
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(os.path.join(d, "build"))
        if block.stage == "host":
            os.symlink(self.build, os.path.join(d, "build", "host"))
        else:
            for entry in os.listdir(self.source):
                if entry not in ("build", ".git"):
                    os.symlink(os.path.join(self.source, entry), os.path.join(d, entry))
            cache = os.path.join(self.source, "build", "emulated-board")
            if os.path.isdir(cache):
                os.symlink(cache, os.path.join(d, "build", "emulated-board"))
            builds_armhf = "--preset armhf" in block.text or "run-emulated-board.sh" in block.text
            if block.stage == "board" and not builds_armhf:
                # The armhf build under test is the board's build/armhf.
                os.symlink(self.build, os.path.join(d, "build", "armhf"))
        fixtures = os.path.join(os.path.dirname(os.path.abspath(__file__)), "placeholders")
        for entry in os.listdir(fixtures):
            src = os.path.join(fixtures, entry)
            if os.path.isdir(src):
                if block.stage != "host":  # a project folder, for the builds
                    shutil.copytree(src, os.path.join(d, entry))
            elif not os.path.exists(os.path.join(d, entry)):
                shutil.copy2(src, os.path.join(d, entry))
        return d

    def env(self, block):
        env = dict(os.environ)
        path = []
        if block.stage == "host":  # the build's own programs, as after an install
            path = [os.path.join(self.build, p) for p in ("boardsim", "app", "examples")]
        env["PATH"] = ":".join(path + [env.get("PATH", "/usr/bin:/bin"), "/usr/sbin", "/sbin"])
        for name in list(env):
            if name.startswith("BOARD_") or name.startswith("BOARDRT_"):
                del env[name]  # the settings of whoever runs the test stay out
        return env

    def needs(self, block, env):
        """What the block needs is here: a block must never install or
        download it (a run script would, through scripts/bootstrap.sh)."""
        stage = {"host": "host", "build": "packages", "board": "target board"}[block.stage]
        missing = [p for p in block.options.get("needs", "").split(",")
                   if p and shutil.which(p, path=env["PATH"]) is None]
        if missing:
            self.say(block, False, f"{', '.join(missing)} not found "
                     f"(scripts/bootstrap.sh {stage} installs it)")
            return False
        cache = os.path.join(self.source, "build", "emulated-board", "cache")
        if block.stage == "board" and not os.path.isdir(cache):
            self.say(block, False, f"the emulated board's cache {cache} is missing "
                     "(scripts/bootstrap.sh board fills it)")
            return False
        return True

    def run_shell(self, block):
        env = self.env(block)
        if block.options.get("installed"):
            try:
                prefix = self.installed()
            except RuntimeError as e:
                self.say(block, False, str(e))
                return
            env["PATH"] = os.path.join(prefix, "bin") + ":" + env["PATH"]
            env["PKG_CONFIG_PATH"] = ":".join(
                os.path.join(root, d) for root, dirs, _ in os.walk(prefix) for d in dirs
                if d == "pkgconfig")
        if not self.needs(block, env):
            return
        try:
            steps = shell_steps(block.text)
        except ValueError as e:
            self.say(block, False, str(e))
            return
        d = self.scratch(block)
        outputs = os.path.join(d, ".doc-test")
        os.makedirs(outputs)
        want_status = int(block.options.get("status", "0"))
        script = ["set -u"]
        under = block.options.get("under", "")
        replacements = [r.split("=>", 1) for r in block.options.get("replace", "").split(";") if r]
        for k, (command, _) in enumerate(steps):
            last = k == len(steps) - 1
            for old, new in replacements:
                command = command.replace(old, new)
            # A bare -j (the build tool's every processor) keeps to the
            # jobs this machine gives the tests.
            command = re.sub(r"(cmake --build [^\n;&|]*?) -j(?=[\s)]|$)",
                             lambda m: m.group(1) + " -j" + self.jobs, command)
            if under:
                command = under + " " + command
            out = shlex.quote(os.path.join(outputs, str(k)))
            script.append(f"{{ {command}\n}} >{out}")
            script.append(f"status=$?; echo $status >{out}.status")
            if not last:
                script.append("[ $status = 0 ] || exit 200")
            else:
                script.append("exit $status")
        with open(os.path.join(outputs, "script.sh"), "w") as f:
            f.write("\n".join(script) + "\n")
        timeout = int(block.options.get("timeout", "60"))
        # A session of its own, so that a block still running at its time
        # limit is ended with everything it started.
        errors_path = os.path.join(outputs, "stderr")
        with open(errors_path, "wb") as errors_file:
            p = subprocess.Popen(["sh", os.path.join(outputs, "script.sh")], cwd=d, env=env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=errors_file, start_new_session=True)
            try:
                p.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
                running = next((c for k, (c, _) in enumerate(steps)
                                if not os.path.exists(os.path.join(outputs, f"{k}.status"))), "?")
                self.say(block, False, f"$ {running}\nstill running after {timeout} s")
                return
            finally:
                try:
                    os.killpg(p.pid, signal.SIGKILL)  # anything it left behind
                except ProcessLookupError:
                    pass
        errors = open(errors_path, errors="replace").read()[-4000:]
        for k, (command, expected) in enumerate(steps):
            status_file = os.path.join(outputs, f"{k}.status")
            if not os.path.exists(status_file):
                break
            status = int(open(status_file).read())
            with open(os.path.join(outputs, str(k)), errors="replace") as f:
                got = f.read(200000).split("\n")
            if got and got[-1] == "":
                got.pop()
            last = k == len(steps) - 1
            if status != (want_status if last else 0):
                self.say(block, False, f"$ {command}\nended with status {status}"
                         f" (wanted {want_status if last else 0})\n"
                         + shown(got) + "\n" + errors)
                return
            if expected and not output_matches(expected, got, "numbers" in block.options):
                self.say(block, False, f"$ {command}\nprinted:\n" + shown(got)
                         + "\nwhere the text shows:\n" + "\n".join(expected))
                return
        self.say(block, True)

    def compile_cpp(self, block):
        d = self.scratch(block)
        source = os.path.join(d, "snippet.cpp")
        if re.search(r"^void setup\(\)", block.text, re.M):
            text = block.text
        else:
            headers = []
            for lib in ("runtime", "print", "text", "wire"):
                inc = os.path.join(self.source, lib, "include", "boardrt")
                headers += [f"#include <boardrt/{h}>" for h in sorted(os.listdir(inc))
                            if h.endswith(".h")]
            text = ("#include <cstdio>\n" + "\n".join(headers)
                    + f"\nvoid snippet()\n{{\n#line 1 \"{block.where()}\"\n" + block.text + "}\n")
        open(source, "w").write(text)
        include = []
        for lib in ("runtime", "print", "text", "wire"):
            include += ["-I", os.path.join(self.source, lib, "include")]
        cxx = os.environ.get("CXX", "c++")
        p = subprocess.run([cxx, "-std=c++17", "-Wall", "-Wextra", "-Werror", "-funsigned-char",
                            *include, "-c", source, "-o", os.path.join(d, "snippet.o")],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=d)
        self.say(block, p.returncode == 0, p.stdout.decode(errors="replace"))

    def installed(self):
        if self.prefix is None:
            self.prefix = os.path.join(self.work, "prefix")
            shutil.rmtree(self.prefix, ignore_errors=True)
            p = subprocess.run(["cmake", "--install", self.build, "--prefix", self.prefix],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if p.returncode != 0:
                raise RuntimeError("cmake --install failed:\n" + p.stdout.decode(errors="replace"))
        return self.prefix

    def build_cmake(self, block):
        if "find_package(boardrt" not in block.text:
            self.say(block, False, "a CMake block is either find_package(boardrt)'s project "
                     "or same=FILE")
            return
        d = self.scratch(block)
        app = os.path.join(d, "my-app")
        os.makedirs(app)
        shutil.copy2(os.path.join(d, "MyApp.cpp"), app)
        open(os.path.join(app, "CMakeLists.txt"), "w").write(block.text)
        try:
            prefix = self.installed()
        except RuntimeError as e:
            self.say(block, False, str(e))
            return
        out = []
        for command in (["cmake", "-S", app, "-B", os.path.join(d, "out"),
                         f"-DCMAKE_PREFIX_PATH={prefix}"],
                        ["cmake", "--build", os.path.join(d, "out")]):
            p = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=d)
            text = p.stdout.decode(errors="replace")
            out.append("$ " + " ".join(command) + "\n" + text)
            if p.returncode != 0 or "CMake Warning" in text or "warning:" in text:
                self.say(block, False, "\n".join(out))
                return
        self.say(block, True)

    def check(self, block):
        if "in" in block.options:
            path = os.path.join(self.source, block.options["in"])
            self.say(block, block.text in open(path, encoding="utf-8").read(),
                     f"not found in {block.options['in']}; the text shows:\n{block.text}")
        elif "same" in block.options:
            path = os.path.join(self.source, block.options["same"])
            want = open(path, encoding="utf-8").read()
            self.say(block, want == block.text,
                     f"differs from {block.options['same']}; the text shows:\n{block.text}")
        elif block.lang in ("sh", "console") or block.text.startswith("$ "):
            self.run_shell(block)
        elif block.lang == "cpp":
            self.compile_cpp(block)
        elif block.lang == "cmake":
            self.build_cmake(block)
        else:
            self.say(block, False, f"a block of '{block.lang}' cannot be tested; mark sh, cpp or "
                     "cmake, or give same=FILE")


def main():
    ap = argparse.ArgumentParser(description="Runs the marked blocks of the documentation.")
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--stage", default="host", choices=STAGES)
    ap.add_argument("--list", action="store_true", help="name the marked blocks and stop")
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    blocks = [b for f in args.files for b in blocks_of(f)]
    if not blocks:
        print("doc-test: no block is marked in " + " ".join(args.files))
        return 1
    if args.list:
        for b in blocks:
            print(f"{b.where()} {b.stage} {b.lang}")
        return 0
    run = Run(args)
    os.makedirs(run.work, exist_ok=True)
    chosen = [b for b in blocks if b.stage == args.stage]
    for b in chosen:
        run.check(b)
    print(f"doc-test: {run.passed} passed, {run.failed} failed, "
          f"{len(blocks) - len(chosen)} of other stages")
    return 1 if run.failed or not chosen else 0


if __name__ == "__main__":
    sys.exit(main())
