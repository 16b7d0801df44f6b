#!/usr/bin/python3
"""Checks a Qt translation source (.ts) before lrelease sees it.

lrelease silently keeps the last of two identical keys in one context and happily compiles a
translation that drops or adds a %N placeholder, which then shows a raw "%1" or loses a value at
run time. This script reports those, plus empty or unfinished translations and rich text whose
tags do not close.

Usage: check_ts.py [file.ts ...]   (default: resources/fa.ts beside this script's folder)
Exit status: 0 when clean, 1 when anything was reported, 2 when a file cannot be parsed.
"""
import collections
import os
import re
import sys
import xml.etree.ElementTree as ET

PLACEHOLDER = re.compile(r"%(L?)(\d{1,2})")
TAG = re.compile(r"<(/?)([A-Za-z][A-Za-z0-9]*)[^<>]*?(/?)>")
# HTML elements that never take a closing tag, so they do not need to balance.
VOID_TAGS = {"br", "hr", "img", "meta", "col", "input"}


def placeholders(text):
    """The multiset of %N (and %LN) markers in a text."""
    return collections.Counter(m.group(0) for m in PLACEHOLDER.finditer(text))


def unbalanced_tags(text):
    """Names of tags that are opened and not closed (or closed and not opened), in order."""
    stack, stray = [], []
    for closing, name, self_closing in TAG.findall(text):
        name = name.lower()
        if name in VOID_TAGS or self_closing:
            continue
        if not closing:
            stack.append(name)
        elif name in stack:
            # Tags still open inside the one being closed were never closed themselves.
            while stack[-1] != name:
                stray.append(stack.pop())
            stack.pop()
        else:
            stray.append("/" + name)
    return stray + stack


def translations_of(message):
    """All translation texts of a message: the single form or every numerus form."""
    tr = message.find("translation")
    if tr is None:
        return None, []
    forms = tr.findall("numerusform")
    texts = [f.text or "" for f in forms] if forms else [tr.text or ""]
    return tr, texts


def check(path):
    problems = []
    try:
        root = ET.parse(path).getroot()
    except (ET.ParseError, OSError) as err:
        print(f"{path}: cannot parse: {err}")
        return None
    if root.tag != "TS":
        problems.append(f"root element is <{root.tag}>, not <TS>")
    count = 0
    for context in root.iter("context"):
        name = (context.findtext("name") or "").strip()
        seen = {}
        for message in context.findall("message"):
            count += 1
            source = message.findtext("source") or ""
            comment = message.findtext("comment") or ""
            where = f"{name}: {source!r}"
            key = (source, comment)
            if key in seen:
                problems.append(f"{where}: duplicate key in context (first at message {seen[key]})")
            else:
                seen[key] = len(seen) + 1
            tr, texts = translations_of(message)
            if tr is None:
                problems.append(f"{where}: no <translation>")
                continue
            kind = tr.get("type")
            if kind in ("unfinished", "vanished", "obsolete"):
                problems.append(f"{where}: translation marked {kind}")
            wanted = placeholders(source)
            for text in texts:
                if not text.strip():
                    problems.append(f"{where}: empty translation")
                    continue
                got = placeholders(text)
                if got != wanted:
                    problems.append(f"{where}: placeholders {sorted(wanted.elements())} in the key but "
                                    f"{sorted(got.elements())} in the translation")
                stray = unbalanced_tags(text)
                if stray:
                    problems.append(f"{where}: unbalanced tags in the translation: {', '.join(stray)}")
    for line in problems:
        print(f"{path}: {line}")
    print(f"{path}: {count} messages, {len(problems)} problem(s)")
    return problems


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    paths = argv[1:] or [os.path.join(here, "..", "resources", "fa.ts")]
    status = 0
    for path in paths:
        result = check(path)
        if result is None:
            status = 2
        elif result and status == 0:
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
