"""Reads a --timeline trace with the json module and prints what a test
checks, one fact per line, in a fixed order:

  thread TID NAME                  each row's name, by thread id
  test NAME tid=TID result=RESULT failure=JSON
  run tid=TID test=NAME|NONE interrupted=BOOL exit=EXIT name=JSON command=JSON
  pauses NAME count=N seconds=S unpaired=N
  crossing EVENT / EVENT           two events of one thread that overlap
                                   without one holding the other
  bad EVENT                        an event that lacks a field a viewer needs

A run's test is the test event of its thread that holds it in time; a pause
belongs to the test that holds its start. Usage: timeline_read.py TRACE
"""

import json
import sys


def main():
    with open(sys.argv[1], encoding="utf-8") as trace_file:
        trace = json.load(trace_file)
    events = trace["traceEvents"]
    lines = []

    for event in events:
        needed = {"M": ("name", "pid", "tid", "args"),
                  "X": ("name", "ts", "dur", "pid", "tid"),
                  "i": ("name", "ts", "pid", "tid", "s")}.get(event.get("ph"))
        if needed is None or any(key not in event for key in needed):
            lines.append("bad " + json.dumps(event, sort_keys=True))
        for key in ("ts", "dur", "pid", "tid"):
            if key in event and (not isinstance(event[key], int) or event[key] < 0):
                lines.append("bad " + json.dumps(event, sort_keys=True))

    threads = {e["tid"]: e["args"]["name"] for e in events
               if e.get("ph") == "M" and e["name"] == "thread_name"}
    for tid in sorted(threads):
        lines.append(f"thread {tid} {threads[tid]}")

    tests = [e for e in events if e.get("ph") == "X" and e.get("cat") == "test"]
    runs = [e for e in events if e.get("ph") == "X" and e.get("cat") == "tool run"]

    def holder(tid, start, end):
        for test in tests:
            if (test["tid"] == tid and test["ts"] <= start
                    and end <= test["ts"] + test["dur"]):
                return test["name"]
        return "NONE"

    for test in sorted(tests, key=lambda e: e["name"]):
        args = test["args"]
        lines.append(f"test {test['name']} tid={test['tid']} result={args['result']} "
                     f"failure={json.dumps(args.get('failure', ''), ensure_ascii=False)}")

    run_lines = []
    for run in runs:
        args = run["args"]
        test = holder(run["tid"], run["ts"], run["ts"] + run["dur"])
        run_lines.append(f"run tid={run['tid']} test={test} "
                         f"interrupted={str(args.get('interrupted', False)).lower()} "
                         f"exit={args['exit']} "
                         f"name={json.dumps(run['name'], ensure_ascii=False)} "
                         f"command={json.dumps(args['command'], ensure_ascii=False)}")
    lines.extend(sorted(run_lines))

    pauses = {}
    for event in events:
        if event.get("cat") == "pause":
            pauses.setdefault(event["args"]["pause"], {})[event["name"]] = event
    totals = {}
    for pair in pauses.values():
        start, end = pair.get("pause start"), pair.get("pause end")
        anchor = start or end
        test = holder(anchor["tid"], anchor["ts"], anchor["ts"])
        count, seconds, unpaired = totals.get(test, (0, 0.0, 0))
        if start and end:
            totals[test] = (count + 1, seconds + (end["ts"] - start["ts"]) / 1e6, unpaired)
        else:
            totals[test] = (count, seconds, unpaired + 1)
    for test in sorted(totals):
        count, seconds, unpaired = totals[test]
        lines.append(f"pauses {test} count={count} seconds={seconds:.3f} unpaired={unpaired}")

    spans = tests + runs
    for a in spans:
        for b in spans:
            if a is b or a["tid"] != b["tid"]:
                continue
            a_end, b_end = a["ts"] + a["dur"], b["ts"] + b["dur"]
            if a["ts"] < b["ts"] < a_end < b_end:
                lines.append(f"crossing {a['name']} / {b['name']}")

    sys.stdout.write("".join(line + "\n" for line in lines))


if __name__ == "__main__":
    main()
