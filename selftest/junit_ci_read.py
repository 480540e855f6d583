#!/usr/bin/python3
"""Reads a JUnit XML document from the file named by the first argument with
junitparser, as a CI page does that links each case to its source and shows
its attachments, and prints one JSON object per test case in document order:
its name, the result kinds, its "file" and "line" attributes and the paths of
the [[ATTACHMENT|path]] marks in its <system-out>. The suites' counts come
first, one object per suite."""
import json
import re
import sys

from junitparser import Attr, IntAttr, JUnitXml, TestCase

# The attributes GitLab reads, declared the way junitparser takes custom ones.
TestCase.file = Attr("file")
TestCase.line = IntAttr("line")

ATTACHMENT = re.compile(r"\[\[ATTACHMENT\|([^\]]*)\]\]")


def show(obj):
    print(json.dumps(obj, ensure_ascii=False, sort_keys=True, separators=(",", ":")))


document = JUnitXml.fromfile(sys.argv[1])
for suite in document:
    show({"suite": suite.name, "tests": suite.tests, "failures": suite.failures,
          "errors": suite.errors, "skipped": suite.skipped})
    for case in suite:
        show({
            "case": case.name,
            "results": [type(r).__name__ for r in case.result],
            "file": case.file,
            "line": case.line,
            "attachments": ATTACHMENT.findall(case.system_out or ""),
        })
