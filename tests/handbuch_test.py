#!/usr/bin/env python3
"""Every public operation of the installed headers has its German section in the reference:
a heading "### `Klasse::Operation`" (or "### `Funktion`") followed by text, and no section names
an operation that does not exist. Usage: handbuch_test.py INCLUDE_DIR REFERENZ_MD"""
import re
import sys

include_dir, reference = sys.argv[1], sys.argv[2]
headers = ["bildschirm.h", "stift.h", "buntstift.h", "maus.h", "tastatur.h"]

declared = []
for name in headers:
    cls, access, depth = None, None, 0
    for line in open(f"{include_dir}/{name}", encoding="utf-8"):
        code = line.split("//")[0]
        at = depth  # the depth this line starts at: 1 is a class's body, deeper a function's
        depth += code.count("{") - code.count("}")
        if at == 0:
            m = re.match(r"\s*class\s+(?:KRITZELBAU_API\s+)?(\w+)\b[^;]*$", code)
            if m:
                cls, access = m.group(1), "private"
                continue
            cls = None if depth == 0 else cls
            m = re.match(r"\s*(?:KRITZELBAU_API|inline)\s+[\w:]+\s+(\w+)\s*\(", code)
            if m:
                declared.append(m.group(1))
            continue
        if cls is None or at != 1:
            continue
        m = re.match(r"\s*(public|protected|private):", code)
        if m:
            access = m.group(1)
            continue
        if "= delete" in code or "operator" in code or access != "public":
            continue
        m = re.match(r"\s*(?:virtual\s+|static\s+|explicit\s+)*(?:[\w:<>]+\s+)?(~?\w+)\s*\(", code)
        if m:
            declared.append(f"{cls}::{m.group(1)}")

text = open(reference, encoding="utf-8").read()
sections = {}
for m in re.finditer(r"^### `([^`]+)`\s*\n(.*?)(?=^#|\Z)", text, re.S | re.M):
    sections[m.group(1)] = m.group(2).strip()

faults = []
for op in declared:
    if op not in sections:
        faults.append(f"no section for {op}")
    elif len(sections[op]) < 20:
        faults.append(f"the section for {op} says next to nothing")
for op in sections:
    if op not in declared:
        faults.append(f"a section for {op}, which the headers do not declare")
if len(declared) < 30:
    faults.append(f"only {len(declared)} operations found in the headers: the parser is wrong")
for f in faults:
    print(f)
print(f"{len(declared)} public operations, {len(faults)} faults")
sys.exit(1 if faults else 0)
