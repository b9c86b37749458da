#!/usr/bin/env python3
"""Checks JSON documents against a JSON Schema (draft 2020-12) with Debian's python3-jsonschema.

Usage: validate_json.py SCHEMA DOCUMENT...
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
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    Validator.check_schema(schema)
    validator = Validator(schema, format_checker=Validator.FORMAT_CHECKER)
    failed = False
    for path in sys.argv[2:]:
        with open(path, encoding="utf-8") as f:
            document = json.load(f)
        for error in sorted(validator.iter_errors(document), key=lambda e: list(e.path)):
            location = "/".join(str(p) for p in error.absolute_path)
            print(f"{path}: /{location}: {error.message}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
