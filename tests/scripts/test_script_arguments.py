"""The arguments of the scripts in scripts/: usage on --help, a refused argument before
anything runs, and what the accepted ones hand to cmake, ctest and the interpreter; the
interpreter they take (TESKPY_PYTHON, refused when it is no CPython 3.10, else one that
find-python.sh looks up); and the build launcher bench/compare-base.sh names.

Every tool a script could build or install with (cmake, ctest, ninja, make, apt-get,
sudo, dpkg-query) and the interpreter are stand-ins that only write their arguments to a
log, so no case can start a build, whatever the script does."""

import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import unittest

ROOT = os.environ.get("TESKPY_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "python"))
import simhelpers  # noqa: E402  (runs a step as nobody)

SCRIPTS = os.path.join(ROOT, "scripts")
MAIN_JOB = os.path.join(ROOT, "examples", "main_job.py")

# Each stand-in logs one line: its name and its arguments, tab-separated.
LOGGING_STUB = """#!/bin/sh
{ printf '%s' "${0##*/}"; for a in "$@"; do printf '\\t%s' "$a"; done; printf '\\n'; } >> "$STUB_LOG"
"""
STUBS = {
    "cmake": LOGGING_STUB,
    "ctest": LOGGING_STUB,
    "ninja": LOGGING_STUB,
    "make": LOGGING_STUB,
    # Every package reads as installed: install-deps.sh then asks apt for nothing.
    "dpkg-query": LOGGING_STUB + "printf 'install ok installed'\n",
    "apt-get": LOGGING_STUB + "exit 1\n",
    "sudo": LOGGING_STUB + "exit 1\n",
}


def interpreter(answer, then=LOGGING_STUB):
    """A stand-in interpreter: find-python.sh's probe (-c code reading sys.version_info)
    gets `answer` ("cpython 3.10") and the stand-in's own path as sys.executable; any other
    call runs `then`."""
    return f"""#!/bin/sh
case "$1 $2" in "-c "*sys.version_info*) printf '%s\\n%s\\n' '{answer}' "$0"; exit 0 ;; esac
""" + then.replace("#!/bin/sh\n", "", 1)


# The interpreter the scripts are pointed at, away from PATH; it logs the PYTHONPATH it
# was given before its arguments.
PYTHON = interpreter("cpython 3.10", """#!/bin/sh
{ printf 'python\\t%s' "$PYTHONPATH"; for a in "$@"; do printf '\\t%s' "$a"; done; printf '\\n'; } >> "$STUB_LOG"
""")


def write_stubs(folder, stubs):
    """Each (name, text) of `stubs` as an executable file in `folder`."""
    for name, text in stubs.items():
        path = os.path.join(folder, name)
        with open(path, "w") as out:
            out.write(text)
        os.chmod(path, 0o755)


BUILT = ("python/teskpy.cpython-310-x86_64-linux-gnu.so", "python/libNorvane.so", "tests/sim/teskpy_camera_sim")


class ScriptArguments(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="teskpy-script-arguments-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        stubs = os.path.join(self.folder, "stubs")
        os.mkdir(stubs)
        write_stubs(stubs, STUBS)
        elsewhere = os.path.join(self.folder, "elsewhere", "bin")
        os.makedirs(elsewhere)
        write_stubs(elsewhere, {"python": PYTHON})
        self.log = os.path.join(self.folder, "calls.log")
        # The scripts run in an empty folder of their own: nothing may appear in it.
        self.cwd = os.path.join(self.folder, "cwd")
        os.mkdir(self.cwd)
        self.build = os.path.join(self.folder, "build")
        self.env = dict(os.environ, PATH=stubs + os.pathsep + os.environ.get("PATH", ""), STUB_LOG=self.log,
                        TESKPY_PYTHON=os.path.join(elsewhere, "python"), TESKPY_BUILD_DIR=self.build,
                        CTEST_PARALLEL_LEVEL="3")
        # A user's own launcher setting (ccache) would change the configure lines checked here.
        for name in ("PYTHONPATH", "CMAKE_BUILD_PARALLEL_LEVEL", "CMAKE_C_COMPILER_LAUNCHER",
                     "CMAKE_CXX_COMPILER_LAUNCHER"):
            self.env.pop(name, None)

    def run_script(self, script, *args):
        """Runs scripts/<script>; returns the finished process and the calls it made."""
        if os.path.exists(self.log):
            os.remove(self.log)
        process = subprocess.run(["bash", os.path.join(SCRIPTS, script), *args], cwd=self.cwd, env=self.env,
                                 capture_output=True, text=True, timeout=120)
        calls = []
        if os.path.exists(self.log):
            with open(self.log) as log:
                calls = [line.rstrip("\n").split("\t") for line in log]
        return process, calls

    def tools_only(self, *names):
        """A new folder for PATH that holds only the machine's `names`; stand-ins go beside them."""
        tools = os.path.join(self.folder, "tools")
        os.mkdir(tools)
        for name in names:
            os.symlink(shutil.which(name), os.path.join(tools, name))
        return tools

    def make_build(self, *files):
        shutil.rmtree(self.build, ignore_errors=True)
        for name in files:
            path = os.path.join(self.build, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w"):
                pass
            os.chmod(path, 0o755)

    def test_help_prints_the_usage_and_runs_nothing(self):
        for script, arg in (("test.sh", "--help"), ("test.sh", "-h"), ("run-example.sh", "--help"),
                            ("run-example.sh", "-h"), ("run-python.sh", "--help"), ("run-python.sh", "-h"),
                            ("fuzz-rkilib.sh", "--help"), ("fuzz-firmware.sh", "-h")):
            with self.subTest(script=script, arg=arg):
                process, calls = self.run_script(script, arg)
                self.assertEqual(process.returncode, 0, process.stderr)
                self.assertTrue(process.stdout.startswith("Usage: scripts/"), process.stdout)
                self.assertEqual(process.stderr, "")
                self.assertEqual(calls, [])
                self.assertEqual(os.listdir(self.cwd), [])

    def test_refused_arguments_print_the_usage_and_run_nothing(self):
        # The build folder is complete, so a script that let the argument through would
        # at least call the interpreter stand-in.
        self.make_build(*BUILT)
        for script, args, message in (
                ("test.sh", ["--sanitise"], 'unknown argument: "--sanitise"'),
                ("test.sh", ["sanitize"], 'unknown argument: "sanitize"'),
                ("test.sh", [""], 'unknown argument: ""'),
                ("test.sh", ["--sanitize", "--sanitize"], "at most one argument, not 2"),
                ("test.sh", ["--sanitize", "--help"], "at most one argument, not 2"),
                ("run-example.sh", ["--output"], "unknown option: --output"),
                ("run-example.sh", ["out", "more"], "at most one OUTPUT_DIR, not 2"),
                ("run-example.sh", [""], "OUTPUT_DIR is empty"),
                ("fuzz-rkilib.sh", ["--seconds"], "fuzz-rkilib.sh: unknown option: --seconds"),
                ("fuzz-firmware.sh", ["--bogus"], "fuzz-firmware.sh: unknown option: --bogus"),
                ("fuzz-firmware.sh", ["0"], "fuzz-firmware.sh: SECONDS must be a whole number above 0"),
                ("fuzz.sh", ["--bogus"], "fuzz.sh: unknown option: --bogus"),
        ):
            with self.subTest(script=script, args=args):
                process, calls = self.run_script(script, *args)
                self.assertEqual(process.returncode, 2, process.stderr)
                self.assertEqual(process.stdout, "")
                self.assertIn(message, process.stderr)
                self.assertIn("\nUsage: scripts/", process.stderr)
                self.assertEqual(calls, [])
                self.assertEqual(os.listdir(self.cwd), [])

    def test_test_script_configures_builds_and_tests_its_folder(self):
        for args, folder, sanitize in (([], "build", "OFF"), (["--sanitize"], "build-asan", "ON")):
            with self.subTest(args=args):
                process, calls = self.run_script("test.sh", *args)
                self.assertEqual(process.returncode, 0, process.stderr)
                calls = [call for call in calls if call[0] != "dpkg-query"]
                build = os.path.join(ROOT, folder)
                self.assertEqual([call[0] for call in calls], ["cmake", "cmake", "ctest"])
                # The interpreter TESKPY_PYTHON names, not one that pyenv or PATH offers.
                self.assertEqual(calls[0], ["cmake", "-S", ROOT, "-B", build, "-G", "Ninja",
                                            "-DTESKPY_SANITIZE=" + sanitize,
                                            "-DPython3_EXECUTABLE=" + self.env["TESKPY_PYTHON"]])
                self.assertEqual(calls[1], ["cmake", "--build", build])
                self.assertEqual(calls[2][:3], ["ctest", "--test-dir", build])
                self.assertEqual(calls[2][-2:], ["-j", "3"])

    def test_example_builds_the_module_plug_in_and_simulator_when_one_is_missing(self):
        configure = ["cmake", "-S", ROOT, "-B", self.build, "-G", "Ninja",
                     "-DPython3_EXECUTABLE=" + self.env["TESKPY_PYTHON"]]
        build = ["cmake", "--build", self.build, "--target", "teskpy", "teskpy_camera_sim"]
        job = ["python", os.path.join(self.build, "python"), MAIN_JOB,
               os.path.join(self.build, "tests", "sim", "teskpy_camera_sim"), "out"]
        for missing in (None,) + BUILT:
            with self.subTest(missing=missing):
                self.make_build(*(name for name in BUILT if name != missing))
                process, calls = self.run_script("run-example.sh", "out")
                self.assertEqual(process.returncode, 0, process.stderr)
                calls = [call for call in calls if call[0] != "dpkg-query"]
                self.assertEqual(calls, [job] if missing is None else [configure, build, job])

    def test_example_refuses_an_output_dir_it_cannot_use_before_it_builds(self):
        # Nothing is built yet: an example that left the check to the job would build first.
        self.make_build()
        a_file = os.path.join(self.folder, "a-file")
        with open(a_file, "w") as out:
            out.write("kept")
        for output, message in ((a_file, f"OUTPUT_DIR {a_file} is not a folder"),
                                (os.path.join(a_file, "sub"), f"cannot make OUTPUT_DIR {a_file}/sub: Not a directory")):
            with self.subTest(output=output):
                process, calls = self.run_script("run-example.sh", output)
                self.assertEqual((process.returncode, process.stdout, process.stderr), (1, "", f"FAILED: {message}\n"))
                self.assertEqual(calls, [])
                with open(a_file) as kept:
                    self.assertEqual(kept.read(), "kept")
        # Root writes anywhere: a folder the user cannot write is refused as nobody, who runs a
        # copy of the scripts (this tree may lie in a closed folder) and logs into a folder open
        # to all.
        if os.geteuid() != 0:
            return
        locked = os.path.join(self.folder, "locked")
        os.mkdir(locked, 0o555)
        scripts = os.path.join(self.folder, "copy", "scripts")
        shutil.copytree(SCRIPTS, scripts)
        logs = os.path.join(self.folder, "logs")
        os.mkdir(logs)
        os.chmod(logs, 0o777)
        os.chmod(self.folder, 0o755)
        env = dict(self.env, STUB_LOG=os.path.join(logs, "calls.log"))

        def refused():
            process = subprocess.run(["bash", os.path.join(scripts, "run-example.sh"), locked], cwd=logs, env=env,
                                     capture_output=True, text=True, timeout=120)
            if (process.returncode, process.stdout, process.stderr) != (1, "", f"FAILED: OUTPUT_DIR {locked} is not "
                                                                                "writable\n"):
                raise AssertionError(f"status {process.returncode}, output {process.stdout!r}, {process.stderr!r}")

        self.assertEqual(simhelpers.run_unprivileged([], [("run-example.sh", refused)]), "")
        self.assertEqual(os.listdir(logs), [])

    def test_run_python_hands_every_other_argument_to_the_interpreter(self):
        self.make_build(*BUILT)
        self.env["PYTHONPATH"] = "/elsewhere"
        for args in (["my_script.py", "--help", "-h"], ["-c", "import teskpy"], []):
            with self.subTest(args=args):
                process, calls = self.run_script("run-python.sh", *args)
                self.assertEqual(process.returncode, 0, process.stderr)
                self.assertEqual(calls, [["python", os.path.join(self.build, "python") + ":/elsewhere", *args]])

    def test_a_teskpy_python_that_is_no_cpython_3_10_is_refused_before_anything_runs(self):
        # The build folder is empty: a script that let the interpreter through would
        # install (dpkg-query) or configure (cmake), and a bad interpreter logs its calls.
        bad = os.path.join(self.folder, "bad")
        os.mkdir(bad)
        # One that cannot start says why on standard error, its last line (blank ones aside)
        # the loader's reason.
        loader = (os.path.join(bad, "no-libpython") + ": error while loading shared libraries: libpython3.10.so.1.0: "
                  "cannot open shared object file: No such file or directory")
        write_stubs(bad, {"python3.9": interpreter("cpython 3.9"), "pypy3": interpreter("pypy 3.10"),
                          "endless": "#!/bin/sh\nwhile :; do echo y; done\n",
                          "no-libpython": f"#!/bin/sh\necho 'an earlier line' >&2\necho '{loader}' >&2\necho >&2\n"
                                          "exit 127\n"})
        plain = os.path.join(bad, "plain-file")
        with open(plain, "w") as out:
            out.write(PYTHON)
        missing = os.path.join(self.folder, "missing", "python3.10")
        for value, why in (
                (missing, "does not exist"),
                (plain, "is not an executable file"),
                (bad, "is not an executable file"),
                (os.path.join(bad, "python3.9"), "is cpython 3.9, not cpython 3.10"),
                (os.path.join(bad, "pypy3"), "is pypy 3.10, not cpython 3.10"),
                (os.path.join(bad, "endless"), "does not answer as a Python interpreter"),
                (os.path.join(bad, "no-libpython"), "does not answer as a Python interpreter: " + loader),
                ("no-such-python3.10", "is not found on PATH"),
        ):
            self.env["TESKPY_PYTHON"] = value
            message = f"find-python.sh: TESKPY_PYTHON={value} {why}; name a CPython 3.10 interpreter, or unset it\n"
            for script, args in (("test.sh", []), ("test.sh", ["--sanitize"]), ("run-example.sh", ["out"]),
                                 ("run-python.sh", ["-c", "pass"]), ("fuzz-rkilib.sh", []), ("find-python.sh", [])):
                with self.subTest(value=value, script=script, args=args):
                    process, calls = self.run_script(script, *args)
                    self.assertEqual(process.returncode, 2, process.stderr)
                    self.assertEqual(process.stderr, message)
                    self.assertEqual(process.stdout, "")
                    self.assertEqual(calls, [])
                    self.assertEqual(os.listdir(self.cwd), [])

    def test_a_copied_interpreter_whose_library_another_user_holds_is_refused_with_the_loaders_reason(self):
        # The real interpreter copied away from its build, run by nobody: its libpython is
        # in a folder that user cannot open (root's pyenv), so the loader stops it.
        if os.geteuid() != 0 or not sysconfig.get_config_var("Py_ENABLE_SHARED"):
            self.skipTest("needs root and an interpreter that loads a shared libpython")
        library = sysconfig.get_config_var("INSTSONAME")
        copy = os.path.join(self.folder, "copy", "python3.10")
        os.mkdir(os.path.dirname(copy))
        shutil.copy(os.path.realpath(sys.executable), copy)
        os.chmod(self.folder, 0o755)
        os.chmod(self.cwd, 0o777)
        # The checkout may lie where nobody cannot reach it: nobody runs a copy.
        script = os.path.join(self.folder, "scripts", "find-python.sh")
        os.mkdir(os.path.dirname(script))
        simhelpers.reachable_copy(os.path.join(SCRIPTS, "find-python.sh"), script)
        env = dict(self.env, TESKPY_PYTHON=copy)
        expected = (rf"find-python.sh: TESKPY_PYTHON={re.escape(copy)} does not answer as a Python interpreter: "
                    rf"{re.escape(copy)}: error while loading shared libraries: {re.escape(library)}: cannot open "
                    r"shared object file: [^;]+; name a CPython 3.10 interpreter, or unset it\n")

        def refused():
            process = subprocess.run(["bash", script], cwd=self.cwd, env=env, capture_output=True, text=True,
                                     timeout=120)
            if process.returncode != 2 or process.stdout or not re.fullmatch(expected, process.stderr):
                raise AssertionError(f"status {process.returncode}, output {process.stdout!r}, {process.stderr!r}")

        self.assertEqual(simhelpers.run_unprivileged([], [("find-python.sh", refused)]), "")
        self.assertEqual(os.listdir(self.cwd), [])

    def test_find_python_takes_teskpy_python_then_pyenv_then_path_then_pyenv_versions(self):
        # Only the tools find-python.sh runs are on PATH, with the candidates a row offers:
        # a pyenv whose "which python" names its interpreter, a python3.10 on PATH, and one
        # in the pyenv versions folder under HOME. None found, each one passed over is named
        # with why, as a refused TESKPY_PYTHON is.
        tools = self.tools_only("bash", "dirname", "head", "tail", "timeout")
        loader = ": error while loading shared libraries: libpython3.10.so.1.0: cannot open shared object file"
        cannot_start = f"#!/bin/sh\necho \"$0{loader}\" >&2\nexit 127\n"
        for number, (offered, chosen) in enumerate((
                ({"TESKPY_PYTHON": "cpython 3.10", "pyenv": "cpython 3.10", "PATH": "cpython 3.10",
                  "versions": "cpython 3.10"}, "TESKPY_PYTHON"),
                ({"pyenv": "cpython 3.10", "PATH": "cpython 3.10", "versions": "cpython 3.10"}, "pyenv"),
                ({"PATH": "cpython 3.10", "versions": "cpython 3.10"}, "PATH"),
                ({"versions": "cpython 3.10"}, "versions"),
                # A candidate that is no CPython 3.10 is passed over.
                ({"pyenv": "cpython 3.9", "PATH": "pypy 3.10", "versions": "cpython 3.10"}, "versions"),
                ({"pyenv": "cpython 3.11", "PATH": "pypy 3.10", "versions": cannot_start}, None),
                ({}, None),
        )):
            with self.subTest(offered=sorted(offered), chosen=chosen):
                row = os.path.join(self.folder, f"row{number}")
                home = os.path.join(row, "home")
                places = {"TESKPY_PYTHON": os.path.join(row, "elsewhere", "python"),
                          "pyenv": os.path.join(row, "pyenv-versions", "bin", "python"),
                          "PATH": os.path.join(row, "on-path", "python3.10"),
                          "versions": os.path.join(home, ".pyenv", "versions", "3.10.99", "bin", "python3.10")}
                env = {"HOME": home}
                path = [tools]
                for name, answer in offered.items():
                    os.makedirs(os.path.dirname(places[name]), exist_ok=True)
                    stub = answer if answer.startswith("#!") else interpreter(answer)
                    write_stubs(os.path.dirname(places[name]), {os.path.basename(places[name]): stub})
                if "TESKPY_PYTHON" in offered:
                    env["TESKPY_PYTHON"] = places["TESKPY_PYTHON"]
                if "pyenv" in offered:
                    shims = os.path.join(row, "pyenv-bin")
                    os.mkdir(shims)
                    pyenv = f"#!/bin/sh\n[ \"$*\" = 'which python' ] && echo '{places['pyenv']}'\n"
                    write_stubs(shims, {"pyenv": pyenv})
                    path.append(shims)
                if "PATH" in offered:
                    path.append(os.path.dirname(places["PATH"]))
                env["PATH"] = os.pathsep.join(path)
                for args in ([], ["--optional"]):
                    process = subprocess.run([os.path.join(tools, "bash"), os.path.join(SCRIPTS, "find-python.sh"),
                                              *args], cwd=self.cwd, env=env, capture_output=True, text=True,
                                             timeout=120)
                    if chosen:
                        self.assertEqual((process.returncode, process.stdout, process.stderr),
                                         (0, places[chosen] + "\n", ""))
                    else:
                        passed = "".join(
                            f"find-python.sh: passed over {places[name]}, which "
                            + (f"does not answer as a Python interpreter: {places[name]}{loader}\n"
                               if answer == cannot_start else f"is {answer}, not cpython 3.10\n")
                            for name, answer in offered.items())
                        self.assertEqual((process.returncode, process.stdout, process.stderr), (
                            0 if args else 1, "",
                            passed + "find-python.sh: no CPython 3.10 found (pyenv's for .python-version, "
                            f"python3.10 on PATH, {home}/.pyenv/versions/3.10*); name one with "
                            "TESKPY_PYTHON=/path/to/python3.10\n"))

    def test_find_python_leaves_no_file_however_it_ends(self):
        # Ended while a candidate answers its probe, by Ctrl-C (SIGINT to its process
        # group), SIGINT to it alone, or SIGTERM: nothing is left in TMPDIR or where it ran.
        # The machine's mktemp is on PATH, as it is for a user.
        import contextlib
        import signal
        import time
        tools = self.tools_only("bash", "dirname", "head", "tail", "timeout", "mktemp", "rm")
        tmp = os.path.join(self.folder, "tmp")
        os.mkdir(tmp)
        started = os.path.join(self.folder, "started")
        slow = f"#!/bin/sh\necho 'a warning' >&2\necho $$ > '{started}'\nexec {shutil.which('sleep')} 60\n"
        home = os.path.join(self.folder, "home")
        versions = os.path.join(home, ".pyenv", "versions", "3.10.99", "bin")
        os.makedirs(versions)
        write_stubs(versions, {"python3.10": slow})
        base = {"PATH": tools, "HOME": home, "TMPDIR": tmp}
        for route, env in (("TESKPY_PYTHON", dict(base, TESKPY_PYTHON=os.path.join(versions, "python3.10"))),
                           ("automatic search", base)):
            for how, sig, group in (("Ctrl-C", signal.SIGINT, True), ("SIGINT", signal.SIGINT, False),
                                    ("SIGTERM", signal.SIGTERM, False), ("SIGTERM to the group", signal.SIGTERM, True)):
                with self.subTest(route=route, how=how):
                    for path in [os.path.join(tmp, name) for name in os.listdir(tmp)] + [started]:
                        if os.path.exists(path):
                            os.remove(path)
                    process = subprocess.Popen([os.path.join(tools, "bash"), os.path.join(SCRIPTS, "find-python.sh")],
                                               cwd=self.cwd, env=env, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL, start_new_session=True)
                    prober = ""
                    for _ in range(6000):
                        if os.path.exists(started):
                            with open(started) as mark:
                                prober = mark.read()
                        if prober.endswith("\n") or process.poll() is not None:
                            break
                        time.sleep(0.01)
                    try:
                        self.assertTrue(prober.endswith("\n"), "the candidate was not probed")
                        if group:
                            os.killpg(process.pid, sig)
                        else:
                            process.send_signal(sig)
                        process.wait(timeout=60)
                        self.assertNotEqual(process.returncode, 0)
                    finally:
                        # The probe runs in a process group of its own and outlives the script.
                        if prober.endswith("\n"):
                            with contextlib.suppress(ProcessLookupError):
                                os.kill(int(prober), signal.SIGKILL)
                        if process.poll() is None:
                            process.kill()
                            process.wait()
                    self.assertEqual(os.listdir(tmp), [])
                    self.assertEqual(os.listdir(self.cwd), [])

    def compare_base_repo(self):
        """A copy of bench/compare-base.sh in a repository of one commit, with only the tools
        it runs on PATH: cmake makes a benchmark program that reports one run. Returns the
        repository, the copy and the environment to run it in."""
        repo = os.path.join(self.folder, "repo")
        os.makedirs(os.path.join(repo, "bench"))
        os.makedirs(os.path.join(repo, "scripts"))
        shutil.copy(os.path.join(ROOT, "bench", "compare-base.sh"), os.path.join(repo, "bench"))
        write_stubs(os.path.join(repo, "scripts"), {"find-python.sh": "#!/bin/sh\nexit 0\n"})
        tools = self.tools_only("bash", "cat", "chmod", "cmp", "cp", "dirname", "find", "git", "head", "mkdir",
                                "mktemp", "rm", "seq", "tar")
        os.symlink(sys.executable, os.path.join(tools, "python3"))
        program = ("#!/bin/sh\nfor a in \"$@\"; do case $a in --benchmark_out=*) printf '%s' "
                   "'{\"benchmarks\": [{\"name\": \"Read/1\", \"run_type\": \"iteration\", "
                   "\"time_unit\": \"us\", \"real_time\": 5}]}' > \"${a#--benchmark_out=}\";; esac; done\n")
        write_stubs(tools, {"cmake": LOGGING_STUB + f"""
case "$1" in
  --build) mkdir -p "$2" && cat > "$2/$6" <<'PROGRAM' && chmod +x "$2/$6" ;;
{program}PROGRAM
  -S) mkdir -p "$4" && : > "$4/build.ninja"
      printf 'launcher from the environment\\t%s\\n' "${{CMAKE_CXX_COMPILER_LAUNCHER-}}${{CMAKE_C_COMPILER_LAUNCHER-}}" \\
        >> "$STUB_LOG" ;;
esac
"""})
        env = dict(self.env, PATH=tools, HOME=self.folder, GIT_CONFIG_NOSYSTEM="1")
        git = ["git", "-C", repo, "-c", "user.name=t", "-c", "user.email=t@t"]
        subprocess.run(git[:3] + ["init", "-q"], env=env, check=True)
        subprocess.run(git + ["add", "-A"], env=env, check=True)
        subprocess.run(git + ["commit", "-q", "-m", "base"], env=env, check=True)
        return repo, os.path.join(repo, "bench", "compare-base.sh"), env

    def test_compare_base_prints_its_usage_and_refuses_bad_arguments_before_anything_runs(self):
        # BASE is a commit of the repository, so a script that let an argument through
        # would archive it into build-base/ and configure.
        repo, script, env = self.compare_base_repo()
        for args, status, message in (
                (["--help"], 0, None),
                (["-h"], 0, None),
                ([], 2, "compare-base.sh: BASE is missing"),
                (["HEAD"], 2, "compare-base.sh: TARGET is missing"),
                (["HEAD", "bench_x"], 2, "compare-base.sh: FILTER is missing"),
                (["HEAD", "bench_x", "Read", "2", "1", "3"], 2,
                 "compare-base.sh: at most 5 arguments, not 6: HEAD bench_x Read 2 1 3"),
                (["HEAD", "bench_x", ""], 2, "compare-base.sh: FILTER is empty"),
                (["", "bench_x", "Read"], 2, "compare-base.sh: BASE is empty"),
                (["HEAD", "bench_x", "Read", "x"], 2,
                 'compare-base.sh: ROUNDS must be a whole number above 0, not "x"'),
                (["HEAD", "bench_x", "Read", "2", "0"], 2,
                 'compare-base.sh: REPETITIONS must be a whole number above 0, not "0"'),
                (["--base", "HEAD", "bench_x", "Read"], 2, "compare-base.sh: unknown option: --base"),
        ):
            with self.subTest(args=args):
                if os.path.exists(self.log):
                    os.remove(self.log)
                process = subprocess.run([shutil.which("bash"), script, *args], cwd=self.cwd, env=env,
                                         capture_output=True, text=True, timeout=120)
                self.assertEqual(process.returncode, status, process.stderr)
                usage, rest = (process.stdout, process.stderr) if status == 0 else (process.stderr, process.stdout)
                self.assertEqual(rest, "")
                if message:
                    self.assertTrue(usage.startswith(message + "\nUsage: bench/compare-base.sh BASE"), usage)
                else:
                    self.assertTrue(usage.startswith("Usage: bench/compare-base.sh BASE"), usage)
                self.assertFalse(os.path.exists(self.log))
                self.assertFalse(os.path.exists(os.path.join(repo, "build-base")))
                self.assertEqual(os.listdir(self.cwd), [])

    def test_compare_base_builds_through_ccache_only_where_it_is_installed(self):
        repo, script, env = self.compare_base_repo()
        launcher = ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"]
        for with_ccache in (False, True):
            with self.subTest(ccache=with_ccache):
                if with_ccache:
                    write_stubs(env["PATH"], {"ccache": LOGGING_STUB})
                for folder in ("build", "build-base"):
                    shutil.rmtree(os.path.join(repo, folder), ignore_errors=True)
                if os.path.exists(self.log):
                    os.remove(self.log)
                process = subprocess.run([shutil.which("bash"), script, "HEAD", "bench_x", "Read", "2", "1"],
                                         cwd=self.cwd, env=env, capture_output=True, text=True, timeout=120)
                self.assertEqual(process.returncode, 0, process.stderr)
                self.assertIn("Read/1", process.stdout)
                with open(self.log) as log:
                    calls = [line.rstrip("\n").split("\t") for line in log]
                # Each configure is logged with the launcher its environment names.
                configures = [(call, calls[i + 1][1]) for i, call in enumerate(calls) if call[:2] == ["cmake", "-S"]]
                self.assertEqual(len(configures), 2)
                for call, from_environment in configures:
                    self.assertEqual(from_environment, "")
                    self.assertEqual(call[-2:] == launcher, with_ccache, call)

    def test_install_deps_without_root_names_the_command_to_run_as_root(self):
        # A user who is not root, one package missing: with sudo the install goes through
        # it; without sudo nothing is tried and the message names what root must run.
        tools = self.tools_only("grep")
        write_stubs(tools, {
            "id": "#!/bin/sh\necho 1000\n",
            "dpkg-query": LOGGING_STUB + "case \"$*\" in *cmake*) exit 1;; esac\nprintf 'install ok installed'\n",
            "apt-get": LOGGING_STUB,
            "sudo": LOGGING_STUB,
        })
        bash = shutil.which("bash")
        for with_sudo in (True, False):
            with self.subTest(sudo=with_sudo):
                if not with_sudo:
                    os.remove(os.path.join(tools, "sudo"))
                if os.path.exists(self.log):
                    os.remove(self.log)
                process = subprocess.run([bash, os.path.join(SCRIPTS, "install-deps.sh")], cwd=self.cwd,
                                         env=dict(self.env, PATH=tools), capture_output=True, text=True, timeout=60)
                calls = []
                if os.path.exists(self.log):
                    with open(self.log) as log:
                        calls = [line.rstrip("\n").split("\t") for line in log if not line.startswith("dpkg-query")]
                if with_sudo:
                    self.assertEqual(process.returncode, 0, process.stderr)
                    self.assertEqual([call[:3] for call in calls], [["sudo", "apt-get", "update"],
                                                                    ["sudo", "apt-get", "install"]])
                    self.assertEqual(calls[1][-1], "cmake")
                else:
                    self.assertEqual(process.returncode, 1, process.stderr)
                    self.assertEqual(calls, [])
                    self.assertIn("needs root, and sudo is not installed", process.stderr)
                    self.assertIn("Run as root: apt-get update && apt-get install -y --no-install-recommends cmake\n",
                                  process.stderr)
                    self.assertNotIn("command not found", process.stderr)


if __name__ == "__main__":
    unittest.main()
