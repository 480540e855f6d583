#!/usr/bin/python3
"""Reads a JUnit XML document (a <testsuites> root, or one <testsuite> as
ctest writes) from standard input with junitparser, as a CI server would, and
prints what it found: one JSON object per line, each suite first and then each
of its test cases in document order. Times are printed only as
whether they are non-negative numbers, since their values differ per run."""
import json
import sys

from junitparser import JUnitXml, TestSuite


def show(obj):
    print(json.dumps(obj, ensure_ascii=False, sort_keys=True, separators=(",", ":")))


def timed(value):
    return isinstance(value, float) and value >= 0


document = JUnitXml.fromfile(sys.stdin.buffer)
# A document whose root is one <testsuite> (ctest writes such) is that suite.
suites = [document] if isinstance(document, TestSuite) else document
for suite in suites:
    show({
        "suite": suite.name,
        "tests": suite.tests,
        "failures": suite.failures,
        "errors": suite.errors,
        "skipped": suite.skipped,
        "timed": timed(suite.time),
        "properties": {p.name: p.value for p in suite.properties()},
    })
    for case in suite:
        show({
            "case": case.name,
            "classname": case.classname,
            "timed": timed(case.time),
            "results": [{"kind": type(r).__name__, "message": r.message, "text": r.text}
                        for r in case.result],
            "system_out": case.system_out,
        })
