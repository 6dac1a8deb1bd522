#!/usr/bin/env python3
"""Runs the examples of the user's guide and compares what they print.

Blocks fenced as ```console hold commands after "$ " (a trailing backslash joins the
next line) and the output each must print (stdout and stderr together). In the output
a line "..." stands for any number of lines and "…" for any text within a line; a last
line "[exit N]" says the command ends with status N (else it must end with 0). Blocks
fenced as ```console wine need Wine and run only with --wine (in the e2e stage); the
other blocks run either way, in order, in one scratch folder, because later examples use
what earlier ones made.

    run_guide.py GUIDE --kexpack-dir DIR [--wine]
Exit status 0 all passed, 1 a failure, 77 skipped (kexpack finds no installer module).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile


def blocks(text):
    """(info, lines, line number) of every fenced block."""
    found, info, lines, start = [], None, [], 0
    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("```"):
            if info is None:
                info, lines, start = line[3:].strip(), [], number
            else:
                found.append((info, lines, start))
                info = None
        elif info is not None:
            lines.append(line)
    return found


def examples(lines):
    """(command, expected output lines) of a console block."""
    result = []
    i = 0
    while i < len(lines):
        if not lines[i].startswith("$ "):
            raise ValueError("output before the first command: " + lines[i])
        command = lines[i][2:]
        while command.endswith("\\") and i + 1 < len(lines):
            i += 1
            command = command + "\n" + lines[i]  # bash joins the lines at the backslash
        i += 1
        expected = []
        while i < len(lines) and not lines[i].startswith("$ "):
            expected.append(lines[i])
            i += 1
        result.append((command, expected))
    return result


def line_matches(pattern, line):
    parts = [re.escape(part) for part in pattern.split("…")]
    return re.fullmatch(".*".join(parts), line) is not None


def output_matches(expected, actual):
    if not expected:
        return not actual
    if expected[0] == "...":
        return any(output_matches(expected[1:], actual[k:]) for k in range(len(actual) + 1))
    return bool(actual) and line_matches(expected[0], actual[0]) and output_matches(expected[1:], actual[1:])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("guide")
    parser.add_argument("--kexpack-dir", required=True)
    parser.add_argument("--wine", action="store_true")
    args = parser.parse_args()

    env = dict(os.environ)
    env["PATH"] = os.path.abspath(args.kexpack_dir) + os.pathsep + env["PATH"]
    for name in ("LC_ALL", "LC_MESSAGES", "SOURCE_DATE_EPOCH"):
        env.pop(name, None)
    env.update(LANG="C.UTF-8", TZ="UTC")

    version = subprocess.run(["kexpack", "--version"], env=env, capture_output=True, text=True).stdout
    if "(kexsfx " not in version:
        print("skipped: kexpack finds no installer module:\n" + version)
        return 77

    text = open(args.guide, encoding="utf-8").read()
    work = tempfile.mkdtemp(prefix="kexsfx-guide.")
    passed = failed = skipped = 0
    try:
        for info, lines, start in blocks(text):
            words = info.split()
            if not words or words[0] != "console":
                continue
            if "wine" in words[1:] and not args.wine:
                skipped += 1
                continue
            for command, expected in examples(lines):
                status = 0
                if expected and re.fullmatch(r"\[exit \d+\]", expected[-1]):
                    status = int(expected[-1][6:-1])
                    expected = expected[:-1]
                run = subprocess.run(["bash", "-c", command], cwd=work, env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, timeout=300)
                actual = run.stdout.splitlines()
                if run.returncode == status and output_matches([e.rstrip() for e in expected],
                                                               [a.rstrip() for a in actual]):
                    passed += 1
                    continue
                failed += 1
                print("FAIL %s:%d: $ %s" % (args.guide, start, command))
                print("  exit status %d, want %d; output:" % (run.returncode, status))
                for line in actual:
                    print("  | " + line)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("guide examples: %d passed, %d failed, %d blocks left for the Wine stage" % (passed, failed, skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
