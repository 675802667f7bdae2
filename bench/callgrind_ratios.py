#!/usr/bin/env python3
"""Instructions per call of the driver's entry points, against their ceilings.

Runs the call counter under valgrind's callgrind, reads from its output the
inclusive instruction count of every call that each operation's function
makes to its target (an entry point of the loaded module, or the floor),
and prints per operation the instructions per call, the ceiling (at most
100 per call of morldll_movePtz and morldll_execute, 250 per call of
morldll_handleEvent) and a verdict, with the ratio to the floor's
instructions per frame beside them for comparison. The parameter text of
morldll_init must cost the same per byte at every size.

    bench/callgrind_ratios.py [--counter build/bench/bench/call_counter] [--rounds 20000]

Instruction counts do not drift with the load of the machine, but the
verdicts stay informational: the script exits 0 whatever they say, unless
--enforce is given. It exits non-zero only when the measurement itself
fails (valgrind missing, the counter failing, a count that does not match
the table). Python standard library only.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

LINEAR_LIMIT = 1.10  # most spread of the per-byte cost over the text sizes


class MeasurementError(Exception):
    pass


def parse_args():
    here = os.path.dirname(os.path.abspath(__file__))
    default_counter = os.path.join(here, "..", "build", "bench", "bench", "call_counter")
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--counter", default=default_counter, help="the call_counter program (default: %(default)s)")
    parser.add_argument("--rounds", type=int, default=20000, help="rounds per operation (default: %(default)s)")
    parser.add_argument("--valgrind", default="valgrind", help="the valgrind program")
    parser.add_argument("--keep", metavar="FILE", help="keep callgrind's output in FILE")
    parser.add_argument("--enforce", action="store_true", help="exit 1 when a ceiling is missed")
    return parser.parse_args()


def run_counter(args, out_file):
    if shutil.which(args.valgrind) is None:
        raise MeasurementError("valgrind not found (Debian package: valgrind)")
    if not os.access(args.counter, os.X_OK):
        raise MeasurementError("no call counter at %s: build the bench preset first" % args.counter)
    env = dict(os.environ)
    # Resolve every symbol at load time, so that no lazy binding lands in
    # the first call of an operation.
    env["LD_BIND_NOW"] = "1"
    command = [args.valgrind, "--tool=callgrind", "--callgrind-out-file=" + out_file,
               args.counter, str(args.rounds)]
    result = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            universal_newlines=True)
    if result.returncode != 0:
        sys.stderr.write(result.stderr)
        raise MeasurementError("the call counter failed under callgrind (exit %d)" % result.returncode)
    operations = []
    for line in result.stdout.splitlines():
        fields = line.split()
        if len(fields) != 9 or fields[0] != "operation":
            continue
        operations.append({
            "name": fields[1], "symbol": fields[2], "target": fields[3],
            "rounds": int(fields[4]), "calls": int(fields[5]), "frames": int(fields[6]),
            "ceiling": float(fields[7]), "text_bytes": int(fields[8]),
        })
    if not operations:
        raise MeasurementError("the call counter listed no operations")
    return operations


def read_calls(path):
    """Sums, for every (caller, callee) pair, the calls and their inclusive cost."""
    names = {}
    calls = {}
    position_count = 1
    event_index = 0
    caller = None
    callee = None
    pending = None  # call count of a calls= line whose cost line comes next

    def name_of(entry):
        match = re.match(r"\((\d+)\)(?: (.*))?$", entry)
        if match is None:
            return entry
        if match.group(2) is not None:
            names[match.group(1)] = match.group(2)
        return names.get(match.group(1), entry)

    with open(path) as handle:
        for raw in handle:
            line = raw.rstrip("\n")
            if pending is not None:
                fields = line.split()
                cost = int(fields[position_count + event_index]) if len(fields) > position_count + event_index else 0
                entry = calls.setdefault((caller, callee), [0, 0])
                entry[0] += pending
                entry[1] += cost
                pending = None
                continue
            if line.startswith("positions:"):
                position_count = len(line.split()[1:])
            elif line.startswith("events:"):
                events = line.split()[1:]
                if "Ir" not in events:
                    raise MeasurementError("callgrind recorded no instruction counts")
                event_index = events.index("Ir")
            elif line.startswith("fn="):
                caller = name_of(line[3:])
            elif line.startswith("cfn="):
                callee = name_of(line[4:])
            elif line.startswith("calls="):
                pending = int(line[6:].split()[0])
    return calls


def measure(operations, calls):
    for op in operations:
        made, cost = calls.get((op["symbol"], op["target"]), (0, 0))
        expected = op["rounds"] * op["calls"]
        if made != expected:
            raise MeasurementError("%s: %d calls of %s from %s counted, %d expected"
                                   % (op["name"], made, op["target"], op["symbol"], expected))
        op["per_round"] = cost / op["rounds"]
        op["per_call"] = cost / made
        op["floors"] = max(op["calls"], op["frames"])


def report(operations, rounds):
    by_name = {op["name"]: op for op in operations}
    floor = by_name.get("floor")
    if floor is None:
        raise MeasurementError("the call counter ran no floor")
    per_frame = floor["per_round"]
    missed = []

    print("Instructions per call (callgrind, %d rounds), against the ceiling; the floor is %.1f per frame"
          % (rounds, per_frame))
    print("%-32s %12s %10s %8s %8s  %s" % ("operation", "instr/round", "instr/call", "ceiling", "ratio", "verdict"))
    for op in operations:
        if op["name"] == "floor" or op["name"].startswith("init/"):
            continue
        ratio = op["per_round"] / op["floors"] / per_frame
        verdict = "PASS" if op["per_call"] <= op["ceiling"] else "FAIL"
        if verdict == "FAIL":
            missed.append(op["name"])
        print("%-32s %12.1f %10.1f %8.0f %8.2f  %s"
              % (op["name"], op["per_round"], op["per_call"], op["ceiling"], ratio, verdict))

    inits = [op for op in operations if op["name"].startswith("init/")]
    empty = by_name.get("init/empty")
    if inits:
        print()
        print("morldll_init: instructions per call, and per byte of text beyond the cost of an empty text")
        print("%-32s %12s %10s" % ("operation", "instr/call", "instr/byte"))
        per_byte = []
        for op in inits:
            if op["text_bytes"] and empty is not None:
                value = (op["per_call"] - empty["per_call"]) / op["text_bytes"]
                per_byte.append(value)
                print("%-32s %12.0f %10.3f" % (op["name"], op["per_call"], value))
            else:
                print("%-32s %12.0f" % (op["name"], op["per_call"]))
        if per_byte:
            spread = max(per_byte) / min(per_byte)
            verdict = "PASS" if spread <= LINEAR_LIMIT else "FAIL"
            if verdict == "FAIL":
                missed.append("init/unrelated (linearity)")
            print("per-byte cost, most over least across the sizes: %.3f (goal: at most %.2f)  %s"
                  % (spread, LINEAR_LIMIT, verdict))
    return missed


def main():
    args = parse_args()
    try:
        with tempfile.TemporaryDirectory() as scratch:
            out_file = args.keep or os.path.join(scratch, "callgrind.out")
            operations = run_counter(args, out_file)
            measure(operations, read_calls(out_file))
            missed = report(operations, args.rounds)
    except MeasurementError as error:
        print("callgrind_ratios: %s" % error, file=sys.stderr)
        return 2
    if missed:
        print("\nmissed: %s%s" % (", ".join(missed), "" if args.enforce else " (informational)"))
        return 1 if args.enforce else 0
    print("\nall within their ceilings")
    return 0


if __name__ == "__main__":
    sys.exit(main())
