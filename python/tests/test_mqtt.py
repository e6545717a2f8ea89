"""Collecting published values: synthetic blocks published with paho into a mosquitto of the test's own."""

import datetime
import json
import re
import signal
import socket
import subprocess
import sys
import time
import uuid

import numpy as np
import pytest

import pekolm
from pekolm.mqtt import MqttError, MqttUrlError, StreamGap, parse_url, subscribe
from pekolm.plot import plot_recording

RATE = 1875
T0 = datetime.datetime(2026, 12, 9, 16, 10, 1, 704533, tzinfo=datetime.timezone.utc)
USERS = {"rig": "rig-secret", "outsider": "outsider-secret"}
ACL = "user rig\ntopic readwrite lab/#\nuser outsider\ntopic read other/#\n"


def info(port=1, start="2026-12-09T16:10:00.123456Z", serial="00000001", **changes):
    return json.dumps({"node": "rig7-pc", "port": port, "device": "/dev/pts/3", "serial_number": serial,
                       "firmware_version": "123", "baud": 115200, "rate_hz": RATE, "norms": [1, 0.1, 2.5, 1],
                       "units": [3, 3, None, 7], "unit_texts": ["kg", " ", "N,m", "µm/m"], "values": "display",
                       "block_samples": 3, "library": "1.2", "kolmrec": "1.9", "start": start, **changes})


def values(seq, first_index, /, n=3, base=T0, **changes):
    """Block seq of a port: sample k has the value first_index + k + channel / 10 on each channel."""
    moment = base + datetime.timedelta(seconds=first_index / RATE)
    block = {"seq": seq, "first_index": first_index, "rate_hz": RATE,
             "time": moment.strftime("%Y-%m-%dT%H:%M:%S.%fZ"), "normalised": False}
    block.update({f"ch{c}": [first_index + k + c / 10 for k in range(n)] for c in range(1, 5)})
    block.update(changes)
    return json.dumps({k: v for k, v in block.items() if v is not None})


def take(subscription, count, timeout=5.0):
    blocks = []
    for block in subscription.blocks(duration=timeout):
        blocks.append(block)
        if len(blocks) == count:
            break
    return blocks


@pytest.fixture(scope="module")
def broker(start_mqtt_broker):
    return start_mqtt_broker(persistence=True)


@pytest.fixture
def prefix():
    # A topic tree per test: retained messages of one do not reach the next.
    return f"t/{uuid.uuid4().hex[:12]}"


@pytest.mark.parametrize("restart", ["new info", "block 0 again"])
def test_blocks_in_order_without_duplicates_and_with_their_gaps(broker, mqtt_publisher, prefix, restart):
    publish = mqtt_publisher(broker)
    node, topic = f"{prefix}/rig7", f"{prefix}/rig7/com1/values"
    publish(f"{node}/status", "online", retain=True)
    publish(f"{node}/com1/info", info(), retain=True)
    with subscribe(broker.url(prefix)) as subscription:
        # Block 1 twice, block 2 dropped by the publisher, 3 samples lost by the amplifier before block 4.
        for seq, first_index in [(0, 0), (1, 3), (1, 3), (3, 9)]:
            publish(topic, values(seq, first_index))
        publish(topic, values(4, 15, ch2=[1, None, 2**70]))  # null: a value the publisher could not give
        if restart == "new info":
            publish(f"{node}/com1/info", info(start="2026-12-09T17:00:00.000000Z"), retain=True)
        publish(topic, values(0, 0, base=T0 + datetime.timedelta(hours=1)))
        blocks = take(subscription, 5)
        assert [(b.seq, b.first_index, b.missing_blocks, b.missing_samples) for b in blocks] == [
            (0, 0, 0, 0), (1, 3, 0, 0), (3, 9, 1, 3), (4, 15, 0, 3), (0, 0, 0, 0)]
        assert subscription.duplicates == 1 and subscription.skipped == 0
        assert subscription.gaps == [StreamGap(node, 1, 9, 1, 3), StreamGap(node, 1, 15, 0, 3)]
        assert subscription.status == {node: "online"} and subscription.streams == [(node, 1)]
    third = blocks[2]
    assert (third.node, third.port, third.rate_hz, third.normalised) == (node, 1, RATE, False)
    assert third.index.dtype == np.int64 and third.index.tolist() == [9, 10, 11]
    assert third.time == T0 + datetime.timedelta(microseconds=round(9 / RATE * 1e6))
    np.testing.assert_array_equal(third.values[1], [10.1, 10.2, 10.3, 10.4])
    assert third.info["serial_number"] == "00000001"
    assert np.isnan(blocks[3].values[1, 1]) and blocks[3].values[2, 1] == 2.0**70


@pytest.mark.parametrize("topic, payload", [
    ("rig7/com1/values", b"not json"),
    ("rig7/com1/values", b"[1, 2]"),
    ("rig7/com1/values", values(0, 0, seq="0")),
    ("rig7/com1/values", values(0, 0, seq=True)),
    ("rig7/com1/values", values(0, 0, first_index=-1)),
    ("rig7/com1/values", values(0, 0, rate_hz=0)),
    ("rig7/com1/values", values(0, 0, normalised="no")),
    ("rig7/com1/values", values(0, 0, time="yesterday")),
    ("rig7/com1/values", values(0, 0, time="2026-12-09T16:10:01")),  # no zone: not UTC
    ("rig7/com1/values", values(0, 0, ch3=None)),
    ("rig7/com1/values", values(0, 0, ch2=[1.0, 2.0])),
    ("rig7/com1/values", values(0, 0, ch1=[], ch2=[], ch3=[], ch4=[])),
    ("rig7/com1/values", values(0, 0, ch4=["1", "2", "3"])),
    ("rig7/com1/values", values(0, 0, ch4=[[1], [2], [3]])),
    ("rig7/com1/values", b"\xff\xfe"),
    ("rig7/com1/info", b"{"),
    ("rig7/com1/info", info(port=2)),
    ("rig7/status", b"maybe"),
    ("rig7/com0/values", values(0, 0)),
    ("rig7/com999/values", values(0, 0)),
    ("rig7/com01/values", values(0, 0)),
    ("rig7/com1/settings", b"{}"),
], ids=["not JSON", "no object", "seq a text", "seq true", "index negative", "rate 0", "normalised a text",
        "time no time", "time without zone", "channel missing", "channel shorter", "channels empty",
        "values texts", "values arrays", "not UTF-8", "info not JSON", "info of another port", "status other",
        "com0", "com999", "com01", "other topic"])
def test_what_is_not_ours_is_skipped_and_counted(broker, mqtt_publisher, prefix, topic, payload):
    publish = mqtt_publisher(broker)
    with subscribe(broker.url(prefix)) as subscription:
        publish(f"{prefix}/{topic}", payload)
        publish(f"{prefix}/rig7/com2/values", values(0, 0))
        [block] = take(subscription, 1)
        assert (block.port, subscription.skipped, subscription.gaps) == (2, 1, [])


def test_a_persistent_session_keeps_what_came_while_away_and_reconnects(broker, mqtt_publisher, prefix):
    topic = f"{prefix}/rig7/com1/values"
    options = {"client_id": f"collector-{prefix}", "session": True}
    with subscribe(broker.url(prefix), **options) as subscription:
        mqtt_publisher(broker)(topic, values(0, 0))
        assert [b.seq for b in take(subscription, 1)] == [0]
    mqtt_publisher(broker)(topic, values(1, 3))
    broker.restart()  # the queued block survives it: the broker saved its state
    with subscribe(broker.url(prefix), **options) as subscription:
        assert [b.seq for b in take(subscription, 1)] == [1]
        broker.restart()
        mqtt_publisher(broker)(topic, values(2, 6))
        assert [(b.seq, b.missing_blocks) for b in take(subscription, 1, timeout=10)] == [(2, 0)]
        assert subscription.connected


def _collect(*arguments):
    return [sys.executable, "-m", "pekolm", "collect", *map(str, arguments)]


def test_collect_writes_one_recording_of_all_nodes(broker, mqtt_publisher, prefix, tmp_path):
    publish = mqtt_publisher(broker)
    rig7, rig8 = f"{prefix}/rig7", f"{prefix}/rig8"
    publish(f"{rig7}/status", "online", retain=True)
    publish(f"{rig7}/com1/info", info(), retain=True)
    output = tmp_path / "collected.csv"
    process = subprocess.Popen(_collect(broker.url(prefix), "-o", output), stderr=subprocess.PIPE, text=True)
    try:
        assert "collecting" in process.stderr.readline()
        publish(f"{rig7}/com1/values", values(0, 0))
        deadline = time.monotonic() + 10
        while "port,index" not in (output.read_text() if output.exists() else ""):
            assert time.monotonic() < deadline, "no header"
            time.sleep(0.05)
        # A node that comes after the header: its lines go among the rows.
        publish(f"{rig8}/com1/info", info(serial="00000002"), retain=True)
        publish(f"{rig8}/com1/values", values(0, 0, n=2))
        publish(f"{rig7}/com1/values", values(1, 3))
        publish(f"{rig7}/com1/values", values(1, 3))
        publish(f"{rig7}/com1/values", values(3, 9))
        publish(f"{rig7}/status", "offline", retain=True)
        while output.read_text().count("\n1,") < 9 or "offline" not in output.read_text():
            assert time.monotonic() < deadline, output.read_text()
            time.sleep(0.05)
    finally:
        process.send_signal(signal.SIGINT)
        summary = process.communicate(timeout=10)[1]
    assert process.returncode == 3, summary  # values are missing
    assert summary.splitlines() == [f"python3 -m pekolm collect: 11 samples from 2 streams of 2 nodes in "
                                    f"{summary.split(' in ')[1].split(' s ')[0]} s into {output}, 1 duplicate "
                                    f"skipped, 1 gap (1 block dropped, 3 samples missing), 0 messages skipped"]
    recording = pekolm.read_recording(output)
    assert recording.header["collector"] == f"pekolm {pekolm.__version__}" and recording.values_kind == "display"
    assert recording.library == "1.2"
    first, second = recording.ports[1], recording.ports[2]
    assert [first.header[k] for k in ("node", "node name", "node port", "device")] == [rig7, "rig7-pc", "1",
                                                                                       "/dev/pts/3"]
    assert (first.baud, first.serial_number, first.firmware_version, first.rate_hz) == (115200, "00000001", 123,
                                                                                        RATE)
    assert first.norms == (1, 0.1, 2.5, 1) and first.units == ("kg", " ", "N,m", "µm/m")
    assert (second.header["node"], second.header["node port"], second.serial_number) == (rig8, "1", "00000002")
    assert recording.gaps == [pekolm.Gap(1, 9, 3)]
    assert f"port 1: the publisher dropped 1 block before index 9" in recording.notes
    assert recording.notes[-2:] == [f"node {rig7} status: offline", "stopped: Ctrl-C"]
    assert recording.port.tolist() == [1] * 3 + [2] * 2 + [1] * 6
    assert recording.index.tolist() == [0, 1, 2, 0, 1, 3, 4, 5, 9, 10, 11]
    # Seconds since the file's start on the publisher's clock: the first sample's time plus k / rate.
    time_of_first = recording.start + datetime.timedelta(seconds=float(recording.time[0]))
    assert abs((time_of_first - T0).total_seconds()) < 1e-6
    np.testing.assert_allclose(np.diff(recording.of_port(1)[0]), np.diff(recording.index[recording.port == 1])
                               / RATE, atol=1.5e-6)
    np.testing.assert_array_equal(recording.values[-1], [11.1, 11.2, 11.3, 11.4])
    legend = plot_recording(recording, tmp_path / "collected.png").axes[0].get_legend()
    assert [t.get_text() for t in legend.get_texts()] == [f"{rig7} com1 (00000001)", f"{rig8} com1 (00000002)",
                                                          "values missing"]


@pytest.mark.parametrize("arguments, status, says", [
    (["mqtt://localhost", "-o", "x.csv"], 2, "names no topic prefix"),
    (["mqtt://localhost/lab", "-o", "x.csv", "--session"], 2, "--session needs --client-id"),
    (["mqtt://localhost/lab", "-o", "x.csv", "--duration", "0"], 2, "--duration must be a positive"),
    (["mqtt://localhost/lab"], 2, "-o/--output"),
    (["mqtt://127.0.0.1:{closed}/lab", "-o", "x.csv"], 1, "refused the connection"),
    (["mqtt://127.0.0.1:{port}/lab", "-o", "no/such/dir/x.csv"], 1, "no/such/dir/x.csv: No such file"),
])
def test_collect_failures_take_one_line(broker, tmp_path, arguments, status, says):
    import mqtt_broker

    arguments = [a.format(closed=mqtt_broker.free_port(), port=broker.port) for a in arguments]
    done = subprocess.run(_collect(*arguments), cwd=tmp_path, capture_output=True, text=True, timeout=30)
    assert done.returncode == status and says in done.stderr, done.stderr
    assert len(done.stderr.splitlines()) == 1 or status == 2  # argparse prints its usage first
    assert not (tmp_path / "x.csv").exists()


@pytest.fixture(scope="module")
def secure(start_mqtt_broker, tmp_path_factory):
    import mqtt_broker

    # Certificates for the name localhost only, so that 127.0.0.1 is a host name the broker's does not match.
    certificates = mqtt_broker.make_certificates(tmp_path_factory.mktemp("certs"), server_names=("localhost",))
    return start_mqtt_broker(users=USERS, acl=ACL, tls=True, certificates=certificates)


SECURE = "lab/secure"
RIG = {"user": "rig", "password": USERS["rig"]}


@pytest.mark.parametrize("url, files, refusal", [
    (lambda b: b.url(SECURE), {}, "refused the login (no user name given): not authorised"),
    (lambda b: b.url(SECURE, user="rig", password="guess"), {}, "refused the login (user rig): not authorised"),
    (lambda b: b.url(SECURE, tls=True, **RIG), {"ca_file": "wrong_ca_file"}, "certificate is not accepted"),
    (lambda b: b.url(SECURE, tls=True, **RIG), {}, "certificate is not accepted"),  # the system's CAs
    (lambda b: b.url(SECURE, tls=True, host="127.0.0.1", **RIG), {"ca_file": "ca_file"},
     "mismatch, certificate is not valid for '127.0.0.1'"),
    (lambda b: f"mqtts://rig:{USERS['rig']}@localhost:{b.port}/{SECURE}", {"ca_file": "ca_file"}, "TLS"),
    (lambda b: f"mqtt://rig:{USERS['rig']}@localhost:{b.tls_port}/{SECURE}", {}, "is it a TLS listener (mqtts://)?"),
    (lambda b: b.url(SECURE, tls=True, **RIG), {"ca_file": "ca_file", "cert_file": "client_cert",
                                                "key_file": "client_key"}, None),
    (lambda b: b.url(SECURE, user="outsider", password=USERS["outsider"]), {}, None),  # may not read lab/#
], ids=["anonymous", "wrong password", "wrong CA", "system's CAs", "host name", "TLS to the plain port",
        "plain to the TLS port", "TLS and a client certificate", "no read rights"])
def test_only_the_right_settings_get_values(secure, mqtt_publisher, url, files, refusal):
    address = url(secure)
    files = {option: getattr(secure, name) for option, name in files.items()}
    if refusal:
        with pytest.raises(MqttError, match=re.escape(refusal)):
            subscribe(address, **files, timeout=5).close()
        return
    outsider = "//outsider:" in address
    with subscribe(address, **files, timeout=5) as subscription:
        mqtt_publisher(secure, **RIG)(f"{SECURE}/rig7/com1/values", values(0, 0))
        got = take(subscription, 1, timeout=1.0 if outsider else 5.0)
    assert len(got) == (0 if outsider else 1)


@pytest.mark.parametrize("given, works", [
    ({"password": "right", "file": "wrong", "url": "wrong", "environment": "wrong"}, True),
    ({"file": "right", "url": "wrong", "environment": "wrong"}, True),
    ({"url": "right", "environment": "wrong"}, True),
    ({"environment": "right"}, True),
    ({"file": "wrong", "url": "right"}, False),
    ({"url": "wrong", "environment": "right"}, False),
])
def test_where_the_password_comes_from(secure, tmp_path, monkeypatch, given, works):
    def secret(source):
        return USERS["rig"] if given[source] == "right" else "wrong"

    options = {"username": "rig"}
    if "password" in given:
        options["password"] = secret("password")
    if "file" in given:
        (tmp_path / "password").write_text(secret("file") + "\nsecond line\n")
        options["password_file"] = tmp_path / "password"
    if "environment" in given:
        monkeypatch.setenv("PEKOLM_MQTT_PASSWORD", secret("environment"))
    url = secure.url("lab", user="rig", password=secret("url")) if "url" in given else secure.url("lab")
    if works:
        subscribe(url, **options).close()
    else:
        with pytest.raises(MqttError, match="not authorised"):
            subscribe(url, **options)


@pytest.mark.parametrize("url, says", [
    ("broker/lab", "not of the form mqtt://"),
    ("http://broker/lab", "the scheme is 'http', not mqtt or mqtts"),
    ("mqtt:///lab", "names no host"),
    ("mqtt://broker:port/lab", "the port 'port' is not a number 1..65535"),
    ("mqtt://broker:0/lab", "the port '0'"),
    ("mqtt://broker:65536/lab", "the port '65536'"),
    ("mqtt://broker", "names no topic prefix"),
    ("mqtt://broker/", "names no topic prefix"),
    ("mqtt://broker/lab/#", "may not hold '#'"),
    ("mqtt://broker/lab/ri+g", "a '+' must stand for a whole level"),
    ("mqtt://broker/lab//rig7", "has an empty level"),
    ("mqtt://broker/lab?qos=2", "no query"),
    ("mqtt://[::1/lab", "an IPv6 address goes in brackets"),
])
def test_a_bad_url_says_what_is_wrong(url, says):
    with pytest.raises(MqttUrlError, match=f"^{re.escape(f'bad URL {url!r}: ')}.*{re.escape(says)}"):
        subscribe(url)


def test_urls_and_options(tmp_path):
    parsed = parse_url("mqtts://us%40er:p%3Ass@[::1]/lab/rig%207/")
    assert (parsed.tls, parsed.host, parsed.port, parsed.prefix) == (True, "::1", 8883, "lab/rig 7")
    assert (parsed.user, parsed.password, str(parsed)) == ("us@er", "p:ss", "mqtts://us%40er@[::1]:8883/lab/rig 7")
    assert parse_url("MQTT://broker:1884/+/rig7").port == 1884
    for options, says in [({"session": True}, "a persistent session needs a client id"),
                          ({"ca_file": "ca.pem"}, "certificates are for TLS"),
                          ({"password": "pw"}, "a password needs a user name"),
                          ({"password_file": tmp_path / "none", "username": "u"}, "password file .*none: No such")]:
        with pytest.raises(MqttError, match=says):
            subscribe("mqtt://127.0.0.1:1/lab", **options)
    with pytest.raises(MqttError, match="a client key needs its certificate"):
        subscribe("mqtts://127.0.0.1:1/lab", key_file="key.pem")
    with socket.create_server(("127.0.0.1", 0)) as silent:  # takes connections, never answers
        for scheme in ("mqtt", "mqtts"):
            with pytest.raises(MqttError, match="did not answer within 0.5 s"):
                subscribe(f"{scheme}://127.0.0.1:{silent.getsockname()[1]}/lab", timeout=0.5)
