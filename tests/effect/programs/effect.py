#!/usr/bin/env python3
# What a Python program sees: datetime.now().astimezone()'s offset and zone name.
import datetime
import json
import os

now = datetime.datetime.now().astimezone()
line = {"kind": "python", "zone": None,
        "offsetMinutes": int(now.utcoffset().total_seconds() // 60),
        "abbreviation": now.tzname()}
with open(os.environ.get("MERIDEL_EFFECT_OUTPUT", "/dev/stdout"), "a") as out:
    out.write(json.dumps(line) + "\n")
