#!/usr/bin/python3
"""Reads a JUnit XML document of a run with retries from standard input with
junitparser, as a CI server would, and prints what it found, one JSON object
per line: the suite's counts, then each test case with junitparser's own
verdict (is_passed, its results) and the attempt elements of the rerun schema
(flakyFailure, rerunFailure), each with its message, type, stackTrace,
system-out and system-err. junitparser knows no class for these elements;
they are read through its own Element machinery (iterchildren, child), as an
extension of it would. Thread ids and source places are masked."""
import json
import re
import sys

from junitparser import JUnitXml, TestSuite
from junitparser.junitparser import Element, Result, SystemErr, SystemOut


class FlakyFailure(Result):
    _tag = "flakyFailure"


class RerunFailure(Result):
    _tag = "rerunFailure"


class StackTrace(Element):
    _tag = "stackTrace"


def masked(text):
    if text is None:
        return None
    return re.sub(r"\(\d+\) failed at tests/native_rook\.cpp:\d+:\d+:", "(ID) failed at L:", text)


def text_of(parent, child_class):
    child = parent.child(child_class)
    return None if child is None else masked(child._elem.text)


def attempts(case, attempt_class):
    return [{
        "message": element.message,
        "type": element.type,
        "stack_trace": text_of(element, StackTrace),
        "system_out": text_of(element, SystemOut),
        "system_err": text_of(element, SystemErr),
    } for element in case.iterchildren(attempt_class)]


def show(obj):
    print(json.dumps(obj, ensure_ascii=False, sort_keys=True, separators=(",", ":")))


document = JUnitXml.fromfile(sys.stdin.buffer)
suites = [document] if isinstance(document, TestSuite) else document
for suite in suites:
    show({"suite": suite.name, "tests": suite.tests, "failures": suite.failures,
          "errors": suite.errors, "skipped": suite.skipped})
    for case in suite:
        show({
            "case": case.name,
            "is_passed": case.is_passed,
            "results": [{"kind": type(r).__name__, "message": r.message, "text": masked(r.text)}
                        for r in case.result],
            "flaky": attempts(case, FlakyFailure),
            "rerun": attempts(case, RerunFailure),
            "system_out": masked(case.system_out),
            "system_err": masked(case.system_err),
        })
