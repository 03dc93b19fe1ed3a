#!/usr/bin/env python3
"""The same conversion as logconv, written as a plain standard-library script: a peer to time.

Usage: peer_convert.py FILE.json OUTPUT.csv
"""
import json
import struct
import sys
import time

FIELDS = ("Ip", "Name", "Port", "Timestamp")
FOLDED = {field.casefold(): field for field in FIELDS}


def to_float32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def render(timestamp):
    seconds = int(timestamp)  # toward zero
    t = time.localtime(seconds)
    offset = t.tm_gmtoff
    if offset == 0:
        zone = "Z"
    else:
        sign = "-" if offset < 0 else "+"
        offset = abs(offset)
        zone = "%s%02d:%02d" % (sign, offset // 3600, offset // 60 % 60)
    return "%04d-%02d-%02dT%02d:%02d:%02d%s" % (
        t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, zone)


def main():
    if len(sys.argv) < 3:
        sys.exit("Usage: %s FILE.json OUTPUT.csv" % sys.argv[0])
    try:
        with open(sys.argv[1], "rb") as f:
            items = json.load(f)
    except (OSError, ValueError) as error:
        sys.exit(str(error))
    lines = []
    for item in items or ():
        fields = {"Ip": "", "Name": "", "Port": 0, "Timestamp": 0.0}
        if item is not None:
            for key, value in item.items():
                field = key if key in fields else FOLDED.get(key.casefold())
                if field is not None and value is not None:
                    fields[field] = value
        lines.append("%s;%s;%s;%d" % (render(to_float32(fields["Timestamp"])), fields["Ip"],
                                       fields["Name"] or "null", fields["Port"]))
    with open(sys.argv[2], "w", encoding="utf-8", newline="") as out:
        out.write("\n".join(lines))
    print("%d log entries wrote" % len(lines), file=sys.stderr)


main()
