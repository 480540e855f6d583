#!/usr/bin/python3
"""Reads `ctest --show-only=json-v1` from standard input and prints each test
as one line: its name, its command and its labels, separated by " | "
(the words of the command and the labels separated by spaces)."""
import json
import sys

for test in json.load(sys.stdin)["tests"]:
    labels = []
    for prop in test.get("properties", []):
        if prop["name"] == "LABELS":
            labels = prop["value"]
    print(" | ".join([test["name"], " ".join(test.get("command", [])), " ".join(labels)]))
