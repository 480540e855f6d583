#!/usr/bin/python3
"""Reads the JUnit XML documents of the shards of a split, each file named on
the command line, with junitparser, as a CI server that gathers the shards'
reports would. For each document it prints a line "document PATH shard
VALUE tests N" (VALUE: the suite's "shard" property, or "none"), then a line
"case NAME" for each of its test cases, in document order."""
import sys

from junitparser import JUnitXml

for path in sys.argv[1:]:
    document = JUnitXml.fromfile(path)
    for suite in document:
        properties = {p.name: p.value for p in suite.properties()}
        print(f"document {path} shard {properties.get('shard', 'none')} tests {suite.tests}")
        for case in suite:
            print(f"case {case.name}")
