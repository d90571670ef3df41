#!/usr/bin/python3
"""An instrument's side of the ASTM link (E1381 framing, E1394 records) for
the link tests: sends one message to a serial device or to socket://host:port
and checks every reply of the receiver.

The message is sent the way instruments misbehave: frames of at most 12 text
bytes (records continue over ETB frames, and the two bytes of one character
land in two frames), the second frame first with a wrong checksum (a NAK is
expected, then the frame again), and the third frame twice as if its ACK had
been lost (the receiver must ACK the repeat and drop it).

An optional second argument, a count N, makes the sender expect that many
NAKs for its final frame (a receiver that could not store the message), and
send that frame again after each, as the standard has a sender do.

Exits 0 when every reply was as expected; otherwise says what differed."""
import sys

import serial

ENQ, ACK, NAK, STX, ETX, ETB, EOT, CR, LF = b"\x05", b"\x06", b"\x15", b"\x02", b"\x03", b"\x17", b"\x04", b"\r", b"\n"
FRAME_TEXT = 12

RECORDS = [
    "H|\\^&|||E1381Sender^1||||||||E1394-97",
    "P|1",
    "O|1|S-77||^^^CBC|R",
    "R|1|^^^WBC^1|7.8|10^3/uL|4.0-11.0|N||F||||20240301100000",
    "R|2|^^^FER^1|85|\u00b5g/L|15-150|N||F||||20240301100000",
    "L|1|N",
]


def checksum(body):
    return ("%02X" % (sum(body) % 256)).encode()


def pieces(record):
    """The record's bytes cut into frame texts, one cut inside the micro sign."""
    data = record.encode("utf-8") + CR
    micro = data.find("\u00b5".encode("utf-8"))
    cuts = [micro + 1] if micro >= 0 else []
    out, start = [], 0
    while start < len(data):
        end = min(start + FRAME_TEXT, len(data))
        for c in cuts:
            if start < c < end:
                end = c
        out.append(data[start:end])
        start = end
    return out


def frames():
    number = 1
    for record in RECORDS:
        texts = pieces(record)
        for i, text in enumerate(texts):
            body = str(number % 8).encode() + text + (ETX if i == len(texts) - 1 else ETB)
            yield STX + body + checksum(body) + CR + LF
            number += 1


def main(url, refusals=0):
    port = serial.serial_for_url(url, baudrate=9600, timeout=10)
    failures = []

    def expect(sent, want, what):
        port.write(sent)
        got = port.read(1)
        if got != want:
            failures.append("%s: expected %r, got %r" % (what, want, got))

    expect(ENQ, ACK, "ENQ")
    all_frames = list(frames())
    for index, frame in enumerate(all_frames):
        if index == len(all_frames) - 1:
            for attempt in range(refusals):
                expect(frame, NAK, "final frame, refused %d" % (attempt + 1))
        if index == 1:
            broken = frame[:-4] + (b"00" if frame[-4:-2] != b"00" else b"01") + CR + LF
            expect(broken, NAK, "frame with a wrong checksum")
        expect(frame, ACK, "frame %d" % (index + 1))
        if index == 2:
            expect(frame, ACK, "frame %d again after a lost ACK" % (index + 1))
    port.write(EOT)
    port.flush()
    port.close()
    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 0))
