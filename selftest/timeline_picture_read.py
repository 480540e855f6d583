"""Reads a --timeline picture with Python's XML parser and prints what a test
checks, one fact per line:

  title TEXT            the picture's heading
  text TEXT             each text written on the picture (a text element, or
                        each part of one that has parts), in document order
  outlined COLOUR CMD   a tool run's bar drawn with an outline: its colour,
                        and the command line its hover text begins with

Usage: timeline_picture_read.py PICTURE.svg
"""

import sys
import xml.etree.ElementTree as ElementTree

SVG = "{http://www.w3.org/2000/svg}"


def main():
    root = ElementTree.parse(sys.argv[1]).getroot()
    lines = []
    for text in root.iter(SVG + "text"):
        if text.get("class") == "title":
            lines.append("title " + "".join(text.itertext()))
    for text in root.iter(SVG + "text"):
        parts = list(text.iter(SVG + "tspan"))
        for content in ([part.text or "" for part in parts] if parts
                        else ["".join(text.itertext())]):
            lines.append("text " + content)
    for group in root.iter(SVG + "g"):
        hover = group.find(SVG + "title")
        bar = group.find(SVG + "rect")
        if hover is None or bar is None or bar.get("class") != "tool-run":
            continue
        if bar.get("stroke") is not None:
            command = (hover.text or "").split("\n")[0]
            lines.append(f"outlined {bar.get('stroke')} {command}")
    sys.stdout.write("".join(line.replace("\n", "\\n") + "\n" for line in lines))


if __name__ == "__main__":
    main()
