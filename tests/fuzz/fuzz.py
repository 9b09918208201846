#!/usr/bin/env python3
"""Runs a fuzz target of tests/fuzz in one of three ways.

  replay FUZZER CORPUS
      Runs every input of the corpus folder once, as a regression run: any
      crash, sanitizer report or failed check fails, naming the input.
  budget FUZZER CORPUS RUNS SEED ARTIFACTS
      The fuzz test of the test command: a fixed seed and a fixed number of
      runs from the corpus in the tree and nothing else, so that two runs of
      one tree do the same executions and give the same verdict. The seed
      inputs are handed over in the order of their names (a folder's listing
      has no order), nothing is written back to the corpus, and the
      comparisons' operands do not steer the mutations (some of them are
      addresses, which differ from run to run). It ends with one line of
      what it did ("budget: ..."), which two runs of one tree share.
  search FUZZER CORPUS SECONDS WORK
      The open-ended search of scripts/fuzz: SECONDS of fuzzing from the
      corpus, with every guide libFuzzer has. New inputs that add coverage
      are merged into CORPUS; a finding is minimised and kept in CORPUS as
      finding-SHA1. Ends with one line: what ran, what it found, and the
      command that reproduces a finding.
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys

# Inputs of any length up to this; the targets cut what they cannot use.
MAX_LEN = 1024
# A run that takes this long has hung: far beyond any run of a busy machine.
HANG_SECONDS = 60


def corpus_files(corpus):
    return sorted(os.path.join(corpus, name) for name in os.listdir(corpus)
                  if os.path.isfile(os.path.join(corpus, name)))


def run(command, **options):
    print("+ " + " ".join(command[:8]) + (" ..." if len(command) > 8 else ""),
          flush=True)
    return subprocess.run(command, **options)


def replay(fuzzer, corpus):
    files = corpus_files(corpus)
    if not files:
        print(f"replay: no inputs in {corpus}")
        return 1
    done = run([fuzzer, f"-timeout={HANG_SECONDS}"] + files,
               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    output = done.stdout
    if done.returncode != 0:
        print(output[-6000:])
        running = re.findall(r"^Running: (.*)$", output, re.M)
        print(f"replay: FAILED at {running[-1] if running else '?'}")
        return 1
    executed = len(re.findall(r"^Executed ", output, re.M))
    if executed != len(files):
        print(output[-6000:])
        print(f"replay: {executed} of {len(files)} inputs ran")
        return 1
    print(f"replay: {len(files)} inputs of {corpus}, each passed")
    return 0


def budget(fuzzer, corpus, runs, seed, artifacts):
    files = corpus_files(corpus)
    os.makedirs(artifacts, exist_ok=True)
    listing = os.path.join(artifacts, "seed-inputs.txt")
    with open(listing, "w") as out:
        out.write(",".join(files))
    done = run([fuzzer, f"-seed={seed}", f"-runs={runs}",
                f"-seed_inputs=@{listing}", f"-max_len={MAX_LEN}",
                f"-timeout={HANG_SECONDS}", "-use_cmp=0", "-reload=0",
                "-print_final_stats=1",
                "-artifact_prefix=" + os.path.join(artifacts, "")],
               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    output = done.stdout
    print(output[-8000:] if done.returncode != 0 else
          "\n".join(line for line in output.splitlines()
                    if "INITED" in line or "DONE" in line or
                    line.startswith("stat::")))
    final = re.findall(r"^#(\d+)\s+DONE\s+(cov: \d+ ft: \d+ corp: \S+)",
                       output, re.M)
    if done.returncode != 0 or not final or int(final[-1][0]) != runs:
        print(f"budget: FAILED (exit {done.returncode}); the input is kept "
              f"in {artifacts}")
        return 1
    print(f"budget: seed {seed}, {runs} runs from {len(files)} inputs, "
          f"{final[-1][1]}")
    return 0


def search(fuzzer, corpus, seconds, work):
    name = os.path.basename(fuzzer)
    found = os.path.join(work, "corpus")
    artifacts = os.path.join(work, "artifacts", "")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(found)
    os.makedirs(artifacts)
    log_path = os.path.join(work, "search.log")
    ran = f"{name}: up to {seconds} s from {len(corpus_files(corpus))} inputs"
    with open(log_path, "w") as log:
        done = run([fuzzer, f"-max_total_time={seconds}", f"-max_len={MAX_LEN}",
                    f"-timeout={HANG_SECONDS}", "-print_final_stats=1",
                    f"-artifact_prefix={artifacts}", found, corpus],
                   stdout=log, stderr=subprocess.STDOUT)
    with open(log_path) as log:
        output = log.read()
    executed = re.findall(r"stat::number_of_executed_units: (\d+)", output)
    runs = executed[-1] if executed else "?"
    # What adds coverage to the tree's corpus joins it.
    before = set(os.listdir(corpus))
    merge = run([fuzzer, "-merge=1", f"-max_len={MAX_LEN}",
                 f"-timeout={HANG_SECONDS}", corpus, found],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    added = sorted(set(os.listdir(corpus)) - before)
    merged = (f"{len(added)} new corpus inputs" if merge.returncode == 0
              else f"the merge failed (see {log_path})")
    findings = [os.path.join(artifacts, f) for f in sorted(os.listdir(artifacts))]
    if done.returncode == 0 and not findings:
        print(f"{ran}, {runs} runs, {merged}, no finding")
        return 0
    if not findings:
        print(f"{ran}, {runs} runs, {merged}; ended with "
              f"{done.returncode} and no input kept (see {log_path})")
        return 1
    what = re.findall(r"^(?:[a-z_]+: .*|SUMMARY: .*)$", output, re.M)
    reason = next((line for line in what if line.startswith(name)),
                  what[-1] if what else "a failure")
    minimised = os.path.join(work, "minimised")
    run([fuzzer, "-minimize_crash=1", "-runs=20000", f"-max_len={MAX_LEN}",
         f"-timeout={HANG_SECONDS}", f"-exact_artifact_path={minimised}",
         findings[0]], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not os.path.exists(minimised):
        shutil.copy(findings[0], minimised)
    with open(minimised, "rb") as data:
        digest = hashlib.sha1(data.read()).hexdigest()
    kept = os.path.join(corpus, f"finding-{digest}")
    shutil.copy(minimised, kept)
    print(f"{ran}, {runs} runs, {merged}; FOUND {reason}: kept "
          f"as {os.path.relpath(kept)}; reproduce: "
          f"{os.path.relpath(fuzzer)} {os.path.relpath(kept)}")
    return 1


def main(argv):
    if len(argv) == 4 and argv[1] == "replay":
        return replay(argv[2], argv[3])
    if len(argv) == 7 and argv[1] == "budget":
        return budget(argv[2], argv[3], int(argv[4]), int(argv[5]), argv[6])
    if len(argv) == 6 and argv[1] == "search":
        return search(argv[2], argv[3], int(argv[4]), argv[5])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
