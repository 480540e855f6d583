#!/usr/bin/env python3
"""Tests of scripts/check-links on small trees of its own: a link to a file
that is missing, to a heading that is not there, or out of the project fails
with the page, the line and the link; links that resolve, links in code and
links with a scheme pass; anchors are made of headings as the repository's
web view makes them."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-links")

# Headings and the anchor each one gets.
HEADINGS = [
    ("The two commands", "the-two-commands"),
    ("Running native_rook", "running-native_rook"),
    ("Experimental options (opt-in)", "experimental-options-opt-in"),
    ("`--format junit`, `--format json`", "--format-junit---format-json"),
    ("Shuffle, fail-fast & interruptions", "shuffle-fail-fast--interruptions"),
    ("**Bold** and *emphasis*", "bold-and-emphasis"),
    ("A [linked](other.md) word", "a-linked-word"),
    ("Größe: 64 KiB", "größe-64-kib"),
    ("Closed ATX heading ##", "closed-atx-heading"),
]


class CheckLinks(unittest.TestCase):
    def run_check(self, files, names=None, git_added=None):
        """Runs the check over a tree made of files ({path: text}) on the pages
        named (all of them when None; the check's own choice when []), in a git
        checkout that has git_added added when that is not None; returns the
        exit status and what it printed."""
        with tempfile.TemporaryDirectory() as top:
            root = os.path.join(top, "project")
            for name, text in files.items():
                path = os.path.join(root, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            with open(os.path.join(top, "outside.md"), "w") as f:
                f.write("# Outside\n")
            if git_added is not None:
                subprocess.run(["git", "init", "-q", root], check=True)
                subprocess.run(["git", "-C", root, "add", *git_added], check=True)
            pages = [n for n in files if n.endswith(".md")] if names is None else names
            done = subprocess.run([sys.executable, CHECK, "--root", root, *pages],
                                  capture_output=True, text=True)
            return done.returncode, done.stdout + done.stderr

    def test_links_that_resolve_pass(self):
        status, out = self.run_check({
            "README.md": "# Project\n\n"
                         "See [the reference](doc/reference.md), [its options](doc/reference.md#options)\n"
                         "and [the second one](doc/reference.md#options-1), [a folder](doc/),\n"
                         "[this page](#project), [a line](src/main.cpp#L2), ![a picture\n"
                         "over two lines](doc/picture.png \"its title\") and <a href=\"doc/reference.md\">x</a>.\n\n"
                         "[a reference]: doc/reference.md#see-also\n"
                         "[site](https://example.org/missing) and [mail](mailto:someone@example.org)\n",
            "doc/reference.md": "# Reference\n\n## Options\n\ntext\n\n## Options\n\n"
                                '<a id="see-also"></a>\n[back](../README.md#project)\n',
            "doc/picture.png": "",
            "src/main.cpp": "int main() {\n}\n",
        })
        self.assertEqual(status, 0, out)
        self.assertEqual(out, "")

    def test_a_missing_file_is_named_with_page_and_line(self):
        status, out = self.run_check({
            "README.md": "# Project\n\nintro\n\n[the reference](doc/refrence.md)\n",
            "doc/reference.md": "# Reference\n",
        })
        self.assertEqual(status, 1, out)
        self.assertIn("README.md:5: link 'doc/refrence.md' names no file: doc/refrence.md "
                      "does not exist", out)

    def test_a_missing_heading_is_named_with_page_and_line(self):
        status, out = self.run_check({
            "README.md": "# Project\n\n[options](doc/reference.md#option)\n[here](#projects)\n",
            "doc/reference.md": "# Reference\n\n## Options\n",
        })
        self.assertEqual(status, 1, out)
        self.assertIn("README.md:3: link 'doc/reference.md#option' names no heading '#option' in "
                      "doc/reference.md", out)
        self.assertIn("README.md:4: link '#projects' names no heading '#projects' in README.md", out)
        self.assertIn("2 link(s) lead nowhere", out)

    def test_anchors_follow_the_web_view_rules(self):
        page = "".join(f"## {heading}\n\n" for heading, _ in HEADINGS)
        good = "".join(f"[{anchor}](#{anchor})\n" for _, anchor in HEADINGS)
        status, out = self.run_check({"page.md": page + good, "other.md": ""}, ["page.md"])
        self.assertEqual(status, 0, out)
        # Near misses: the heading's own text, or punctuation kept, fails.
        near = ["#The-two-commands", "#running-native-rook", "#experimental-options-(opt-in)",
                "#--format-junit-,---format-json", "#closed-atx-heading-##"]
        status, out = self.run_check({"page.md": page + "".join(f"[x]({a})\n" for a in near),
                                      "other.md": ""}, ["page.md"])
        self.assertEqual(status, 1, out)
        for anchor in near:
            self.assertIn(f"names no heading '{anchor}'", out)

    def test_code_holds_neither_links_nor_headings(self):
        status, out = self.run_check({
            "README.md": "# Project\n\n```sh\n# Build\n[not a link](missing.md)\n```\n\n"
                         "`[not a link either](missing.md)`\n",
        })
        self.assertEqual(status, 0, out)
        # A '# comment' in a code block is no heading to link to.
        status, out = self.run_check({
            "README.md": "# Project\n\n```sh\n# Build it\nmake\n```\n\n[build](#build-it)\n",
        })
        self.assertEqual(status, 1, out)
        self.assertIn("README.md:8: link '#build-it' names no heading", out)

    def test_links_out_of_the_project_and_anchors_into_other_files_fail(self):
        status, out = self.run_check({
            "README.md": "# Project\n\n[outside](../outside.md)\n[code](src/main.cpp#main)\n"
                         "[past the end](src/main.cpp#L9)\n",
            "src/main.cpp": "int main() {\n}\n",
        })
        self.assertEqual(status, 1, out)
        self.assertIn("README.md:3: link '../outside.md' leads out of the project", out)
        self.assertIn("README.md:4: link 'src/main.cpp#main' has an anchor, but src/main.cpp is "
                      "not a Markdown page", out)
        self.assertIn("README.md:5: link 'src/main.cpp#L9' points past the end of src/main.cpp "
                      "(2 lines)", out)


    def test_without_files_every_page_of_the_checkout_is_checked_new_ones_too(self):
        broken = "# Page\n\n[nowhere](missing.md)\n"
        status, out = self.run_check({
            ".gitignore": "build*/\n",
            "README.md": "# Project\n\n[the new page](doc/new.md)\n",
            "doc/new.md": broken,          # not added yet
            "build/notes.md": broken,      # ignored
        }, names=[], git_added=[".gitignore", "README.md"])
        self.assertEqual(status, 1, out)
        self.assertIn("doc/new.md:3: link 'missing.md' names no file", out)
        self.assertNotIn("build/notes.md", out)


if __name__ == "__main__":
    unittest.main()
