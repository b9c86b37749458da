#!/usr/bin/env python3
"""Checks JSON documents against a JSON Schema (draft 2020-12) with Debian's python3-jsonschema.

Usage: validate_json.py [--def NAME] SCHEMA DOCUMENT...
With --def, each document is checked against the schema's $defs/NAME instead of its root, and
a document may also be a file of such JSON values, one per line.
Exit status: 0 every document is valid; 1 a document is not (each error is printed with the
place it was found); 77 the validator is missing or too old for draft 2020-12."""
import json
import sys

try:
    import jsonschema
    Validator = jsonschema.Draft202012Validator
except (ImportError, AttributeError):
    print("python3-jsonschema with draft 2020-12 support is not installed", file=sys.stderr)
    sys.exit(77)


def main():
    args = sys.argv[1:]
    definition = None
    if len(args) >= 2 and args[0] == "--def":
        definition, args = args[1], args[2:]
    if len(args) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(args[0], encoding="utf-8") as f:
        schema = json.load(f)
    Validator.check_schema(schema)
    if definition:
        schema = {"$schema": schema["$schema"], "$ref": "#/$defs/" + definition,
                  "$defs": schema["$defs"]}
    validator = Validator(schema, format_checker=Validator.FORMAT_CHECKER)
    failed = False
    for path in args[1:]:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        documents = [json.loads(line) for line in text.splitlines() if line.strip()] \
            if definition else [json.loads(text)]
        for number, document in enumerate(documents, 1):
            for error in sorted(validator.iter_errors(document), key=lambda e: list(e.path)):
                location = "/".join(str(p) for p in error.absolute_path)
                where = f"{path}:{number}" if definition else path
                print(f"{where}: /{location}: {error.message}")
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
