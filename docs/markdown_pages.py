# SPDX-License-Identifier: BSD-3-Clause
"""Turns the project's Markdown files, written for GitHub, into Doxygen pages.

    markdown_pages.py SOURCE_DIR OUT_DIR FILE=LABEL[=TEXT]...

Each FILE (relative to SOURCE_DIR) becomes OUT_DIR/FILE, its headings given
the anchors that GitHub makes for them, as labels that are unique across the
pages (LABEL-anchor; the title, the first heading, is LABEL itself), and its
links rewritten so that Doxygen resolves them:

- [text](#anchor) and [text](file.md#anchor) to one of the FILEs: to the label;
- [text](path) to an example of EXAMPLE_FILES: to the example's page;
- ![alt](path) to an image: by file name, which Doxygen finds in IMAGE_PATH;
- [text](path) to any other file of the source tree: the text alone.

A link to a section that no heading of its file makes, or to a file that does
not exist, is an error: the script names each and exits with 1, so that
neither the README on GitHub nor the reference ever links to nothing. With
TEXT, the file's text is read from the file TEXT instead (for a test).
"""

import os
import re
import sys

# The examples that docs/examples.dox declares, by their path below examples/.
EXAMPLE_FILES = {"main.cpp", "qml/main.cpp", "qml/Main.qml"}

FENCE = re.compile(r"^\s*(```|~~~)")
HEADING = re.compile(r"^(#{1,6}) +(.*?) *$")
# A code span, whose text is never a link, or a link or image.
LINK = re.compile(r"`[^`\n]*`|(!?)\[((?:[^\[\]]|\[[^\]]*\])*)\]\(([^()\s]+)\)")


def github_anchor(text):
    """The anchor that GitHub gives a heading: its text in lower case, without
    punctuation, spaces as hyphens."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = text.lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def outside_code(lines):
    """Yields (number, line, in_code) for each line."""
    in_code = False
    for number, line in enumerate(lines, 1):
        if FENCE.match(line):
            yield number, line, True
            in_code = not in_code
            continue
        yield number, line, in_code


def anchors_of(lines):
    """The anchors of a file's headings, in order, with GitHub's suffixes for repeats."""
    anchors = []
    seen = {}
    for _, line, in_code in outside_code(lines):
        match = None if in_code else HEADING.match(line)
        if not match:
            continue
        anchor = github_anchor(match.group(2))
        if anchor in seen:
            seen[anchor] += 1
            anchor = "%s-%d" % (anchor, seen[anchor])
        else:
            seen[anchor] = 0
        anchors.append(anchor)
    return anchors


def main(argv):
    source_dir, out_dir = argv[1], argv[2]
    labels = {}
    texts = {}
    for argument in argv[3:]:
        name, label, *text = argument.split("=", 2)
        labels[name] = label
        with open(text[0] if text else os.path.join(source_dir, name), encoding="utf-8") as file:
            texts[name] = file.read().split("\n")
    anchors = {name: anchors_of(lines) for name, lines in texts.items()}
    errors = []

    def label(name, anchor):
        if anchor == anchors[name][0]:
            return labels[name]
        return "%s-%s" % (labels[name], anchor)

    for name, lines in texts.items():
        directory = os.path.dirname(name)
        output = []
        heading_index = 0

        def rewrite(match, number):
            if match.group(3) is None:
                return match.group(0)
            image, text, target = match.group(1), match.group(2), match.group(3)
            if re.match(r"[a-z]+:", target):
                return match.group(0)
            path, _, anchor = target.partition("#")
            where = "%s:%d" % (name, number)
            if path:
                linked = os.path.normpath(os.path.join(directory, path))
                if not os.path.exists(os.path.join(source_dir, linked)):
                    errors.append("%s: links to a file that does not exist: %s" % (where, target))
                    return match.group(0)
            else:
                linked = name
            if linked in labels:
                if anchor and anchor not in anchors[linked]:
                    errors.append("%s: links to a section that does not exist: %s" % (where, target))
                    return match.group(0)
                return "[%s](#%s)" % (text, label(linked, anchor) if anchor else labels[linked])
            if anchor:
                errors.append("%s: links to a section of a file that is no page: %s" % (where, target))
                return match.group(0)
            if image:
                return "![%s](%s)" % (text, os.path.basename(linked))
            example = os.path.relpath(linked, "examples")
            if example in EXAMPLE_FILES:
                return "[%s](@ref %s)" % (text, example)
            return text

        for number, line, in_code in outside_code(lines):
            if in_code:
                output.append(line)
                continue
            match = HEADING.match(line)
            if match:
                # The main page's label is Doxygen's own.
                if heading_index or labels[name] != "index":
                    line = "%s {#%s}" % (line, label(name, anchors[name][heading_index]))
                output.append(line)
                heading_index += 1
                continue
            output.append(LINK.sub(lambda match: rewrite(match, number), line))

        # The licence comment would come before the title, which Doxygen takes
        # from the first line.
        if output and output[0].startswith("<!--") and output[0].endswith("-->"):
            del output[0]
        out_file = os.path.join(out_dir, name)
        os.makedirs(os.path.dirname(out_file), exist_ok=True)
        content = "\n".join(output)
        # Rewritten only when changed, so that Doxygen runs only then.
        if not os.path.exists(out_file) or open(out_file, encoding="utf-8").read() != content:
            with open(out_file, "w", encoding="utf-8") as file:
                file.write(content)

    for error in errors:
        print(error, file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
