#!/usr/bin/python3
"""An instrument on a TCP link of the program that sends each of its
messages again until it is acknowledged, as instruments do when their reply
does not come: HL7 through python3-hl7's MLLP client, ASTM as E1381 and
E1394 describe it, over pyserial's socket:// port.

  resend_instrument.py hl7|astm PORT COUNT PREFIX [LOSE_EVERY] [GIVE_UP_S] [GAP_MS]

Message i has the sample number and control ID PREFIX-i and one glucose
result; its bytes are the same at every send. The first send of every
LOSE_EVERY-th message (0: none) loses its reply: the connection is closed
as soon as the message is out, before the reply is read, so that the
program has it stored and the instrument sends it again. A refused
connection is tried again every 20 ms; a message not acknowledged within
GIVE_UP_S seconds (120) of its first send is given up. GAP_MS (0) passes
between a message acknowledged and the next, as an instrument measures.

Prints one JSON object: sent (sends in all), resent (sends after a
message's first), refused (negative replies), lost_replies, acknowledged
(the indexes of the messages acknowledged). Exits 0 when every message was
acknowledged, 1 otherwise."""
import json
import sys
import time

import hl7
import hl7.client
import serial

REPLY_TIMEOUT_S = 10  # within ASTM's 15 s reply timer
SB, EB, CR = b"\x0b", b"\x1c", b"\r"
ENQ, ACK, NAK, STX, ETX, EOT, LF = b"\x05", b"\x06", b"\x15", b"\x02", b"\x03", b"\x04", b"\n"
TIME = "20240301100000"


class NotConnected(Exception):
    """The program's listener is not there (yet): nothing was sent."""


class NoReply(Exception):
    """The link went away or said nothing: send the message again."""


class Refused(Exception):
    """A negative reply: send the message again."""


def hl7_message(name):
    return (
        "MSH|^~\\&|KR|LAB1|||%s||ORU^R01|%s|P|2.3.1\r"
        "OBR|1||%s\r"
        "OBX|1|NM|GLU||98|mg/dL||N|||F|||%s\r" % (TIME, name, name, TIME)
    )


def astm_records(name):
    return [
        "H|\\^&|%s||KR^1||||||||E1394-97" % name,
        "P|1",
        "O|1|%s||^^^GLU|R" % name,
        "R|1|^^^GLU^1|98|mg/dL||N||F||||%s" % TIME,
        "L|1|N",
    ]


def checksum(body):
    return ("%02X" % (sum(body) % 256)).encode()


def astm_frames(name):
    frames = []
    for i, record in enumerate(astm_records(name)):
        body = str((i + 1) % 8).encode() + record.encode() + CR + ETX
        frames.append(STX + body + checksum(body) + CR + LF)
    return frames


class Hl7Link:
    """One MLLP connection, kept from message to message."""

    def __init__(self, port):
        self.port = port
        self.client = None

    def close(self):
        if self.client:
            self.client.close()
            self.client = None

    def send(self, name, lose_reply):
        if not self.client:
            try:
                self.client = hl7.client.MLLPClient("127.0.0.1", self.port)
            except OSError as e:
                raise NotConnected(str(e))
            self.client.socket.settimeout(REPLY_TIMEOUT_S)
        text = hl7_message(name)
        try:
            if lose_reply:
                self.client.socket.sendall(SB + text.encode() + EB + CR)
                raise NoReply("reply lost on purpose")
            reply = self.client.send_message(text)
            while reply and not reply.endswith(EB + CR):
                more = self.client.socket.recv(4096)
                if not more:
                    break
                reply += more
        except OSError as e:
            raise NoReply(str(e))
        if not reply.endswith(EB + CR):
            raise NoReply("no whole reply")
        msa = hl7.parse(reply.strip(SB + EB + CR).decode()).segment("MSA")
        if str(msa[2]) != name:
            raise NoReply("acknowledgment of another message: %r" % reply)
        if str(msa[1]) != "AA":
            raise Refused(str(msa[1]))


class AstmLink:
    """One E1381 connection, kept from message to message."""

    def __init__(self, port):
        self.port = port
        self.link = None

    def close(self):
        if self.link:
            self.link.close()
            self.link = None

    def ask(self, data):
        self.link.write(data)
        got = self.link.read(1)
        if not got:
            raise NoReply("no reply")
        return got

    def send(self, name, lose_reply):
        if not self.link:
            try:
                self.link = serial.serial_for_url("socket://127.0.0.1:%d" % self.port, timeout=REPLY_TIMEOUT_S)
            except (serial.SerialException, OSError) as e:
                raise NotConnected(str(e))
        try:
            if self.ask(ENQ) != ACK:
                raise NoReply("line not granted")
            frames = astm_frames(name)
            for index, frame in enumerate(frames):
                if lose_reply and index == len(frames) - 1:
                    self.link.write(frame)
                    self.link.flush()
                    raise NoReply("reply lost on purpose")
                # A frame is sent at most six times (E1381).
                for attempt in range(6):
                    got = self.ask(frame)
                    if got == ACK:
                        break
                    if got != NAK:
                        raise NoReply("reply %r" % got)
                else:
                    self.link.write(EOT)
                    raise Refused("NAK")
            self.link.write(EOT)
        except (serial.SerialException, OSError) as e:
            raise NoReply(str(e))


def main(protocol, port, count, prefix, lose_every=0, give_up_s=120, gap_ms=0):
    link = Hl7Link(port) if protocol == "hl7" else AstmLink(port)
    counts = {"sent": 0, "resent": 0, "refused": 0, "lost_replies": 0}
    acknowledged = []
    for i in range(count):
        name = "%s-%d" % (prefix, i)
        first = time.monotonic()
        sends = 0
        while time.monotonic() - first < give_up_s:
            lose = lose_every > 0 and i % lose_every == lose_every - 1 and sends == 0
            try:
                link.send(name, lose)
                outcome = "acknowledged"
            except NotConnected:
                # The program is down; its listener comes back with it.
                time.sleep(0.02)
                continue
            except Refused:
                outcome = "refused"
            except NoReply:
                # Unanswered: a new connection, and the same message again.
                outcome = "unanswered"
                link.close()
            counts["sent"] += 1
            counts["resent"] += sends > 0
            counts["refused"] += outcome == "refused"
            counts["lost_replies"] += lose
            sends += 1
            if outcome == "acknowledged":
                acknowledged.append(i)
                time.sleep(gap_ms / 1000)
                break
    link.close()
    print(json.dumps(dict(counts, acknowledged=acknowledged)))
    return 0 if len(acknowledged) == count else 1


if __name__ == "__main__":
    args = sys.argv[1:]
    sys.exit(main(args[0], int(args[1]), int(args[2]), args[3], *[int(a) for a in args[4:7]]))
