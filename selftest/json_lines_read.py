#!/usr/bin/python3
"""Parses each line of standard input as one JSON object with Python's json
module and prints it back in a canonical form (keys sorted, no spaces), with
each "exec_time" that is a non-negative number shown as "T". Any line that
is not exactly one JSON object ends the program with an error."""
import json
import sys

for number, line in enumerate(sys.stdin.buffer.read().decode("utf-8").split("\n"), 1):
    if line == "":
        continue
    obj = json.loads(line)
    if not isinstance(obj, dict):
        sys.exit(f"line {number} is not an object: {line!r}")
    time = obj.get("exec_time")
    if isinstance(time, (int, float)) and not isinstance(time, bool) and time >= 0:
        obj["exec_time"] = "T"
    print(json.dumps(obj, ensure_ascii=False, sort_keys=True, separators=(",", ":")))
