"""How a channel for a million players is paced, end to end under Wine: a staged rollout over a set of
installs (each update folder with its own kept number) and its halt, conditional checks answered by
nginx with 304, a 503 with Retry-After obeyed, and the jittered back-off after failed checks. The
game is ChannelGame.exe (tests/gamekit/tools), releases are packed and signed by release_packer.exe
as in test_release_channel.py."""

import hashlib
import json
import subprocess
import time
from pathlib import Path

import pytest

from channel_servers import FaultServer, Nginx, free_port
from conftest import GAME, PROCESS_TIMEOUT, WINE, win_path
from signed_files import Key, payload_of, with_payload
from test_release_channel import Channel, place_game

INSTALLS = 20
BUCKETS = 10000
SCHEDULE = "check-schedule.txt"
FIRST_BACKOFF = 60
LONGEST_WAIT = 24 * 60 * 60
CHECK_INTERVAL, CHECK_JITTER = 4 * 3600, 3600


class Installs:
    """One game folder (ChannelGame.exe as Tovellark.exe, version 1.0) and any number of update
    folders: each stands for another player's install, with its own kept state."""

    def __init__(self, wine, folder: Path):
        self.wine = wine
        self.folder = folder
        folder.mkdir(parents=True)
        place_game(folder / GAME, "1.0", wine.build)

    def updates(self, name) -> Path:
        path = self.folder.parent / f"updates {name}"
        path.mkdir(exist_ok=True)
        return path

    def check(self, url, key: Key, updates: Path, *options, expect_exit=None):
        output = self.folder.parent / "channelgame-output.json"
        with open(output, "wb") as stdout:
            code = subprocess.run(
                [WINE, str(self.folder / GAME), "check", url, (key.root or key).public_text, win_path(updates), *options],
                env=self.wine.env, stdout=stdout, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                timeout=PROCESS_TIMEOUT, cwd=self.folder).returncode
        outcome = json.loads(output.read_bytes().decode("utf-8"))
        if expect_exit is not None:
            assert code == expect_exit, outcome
        return outcome


def schedule_of(updates: Path):
    """The kept schedule: (seconds until the next request may be made, failed checks in a row)."""
    not_before, failures = (updates / SCHEDULE).read_text().split()
    return int(not_before) - time.time(), int(failures)


@pytest.fixture(scope="module")
def nginx(tmp_path_factory):
    server = Nginx(tmp_path_factory.mktemp("www"), tmp_path_factory.mktemp("nginx"))
    server.start()
    yield server
    server.stop()


@pytest.fixture
def key(tmp_path):
    return Key(tmp_path / "release-key.pem", Key(tmp_path / "root-key.pem"))


@pytest.fixture
def installs(wine, tmp_path):
    return Installs(wine, tmp_path / "game")


@pytest.fixture
def fault_channel(wine, tmp_path, key):
    server = FaultServer(tmp_path / "fault-root")
    channel = Channel(wine, server.root, server.url, tmp_path / "packing")
    server.start()
    yield server, channel
    server.stop()


def test_a_staged_release_reaches_none_half_and_all_and_a_halt_stops_new_offers(wine, nginx, tmp_path, installs, key):
    name = tmp_path.name
    channel = Channel(wine, nginx.root / name, f"{nginx.url}/{name}", tmp_path / "packing")
    # Twenty installs whose kept numbers spread evenly over the range: 0, 500, ..., 9500.
    folders = []
    for i in range(INSTALLS):
        updates = installs.updates(i)
        (updates / "rollout-bucket.txt").write_text(f"{i * BUCKETS // INSTALLS}\n")
        folders.append(updates)

    def offered():
        found = set()
        for i, updates in enumerate(folders):
            outcome = installs.check(channel.manifest_url, key, updates, expect_exit=0)
            if outcome["offered"]:
                assert outcome["release"] == "2.0"
                found.add(i)
        return found

    def refresh(percent):
        time.sleep(1.1)  # a new modification time for nginx's validators
        channel.packer("refresh", "--manifest", channel.manifest, "--key", key.path, "--releases", channel.releases,
                       "--rollout", str(percent))

    channel.publish("2.0", key, more=["--rollout", "0"])
    assert offered() == set()
    # Halted (0 %): not even a player who asks by hand is offered it.
    assert not installs.check(channel.manifest_url, key, folders[0], "--player-asked", "1", expect_exit=0)["offered"]

    refresh(50)
    half = offered()
    assert half == set(range(INSTALLS // 2)), "exactly the installs whose number is below 5000"
    # A player who asks by hand is offered a staged release that their number holds back.
    assert installs.check(channel.manifest_url, key, folders[-1], "--player-asked", "1", expect_exit=0)["offered"]

    # A halt: nobody who has not updated yet is offered it any more, a player who asks included.
    refresh(0)
    assert offered() == set()
    assert not installs.check(channel.manifest_url, key, folders[-1], "--player-asked", "1", expect_exit=0)["offered"]

    refresh(100)
    assert offered() == set(range(INSTALLS))
    # The kept numbers are the installs' own: no check drew a new one.
    assert [(u / "rollout-bucket.txt").read_text() for u in folders] == [f"{i * 500}\n" for i in range(INSTALLS)]


def test_a_release_for_everybody_draws_no_number(wine, nginx, tmp_path, installs, key):
    name = tmp_path.name
    channel = Channel(wine, nginx.root / name, f"{nginx.url}/{name}", tmp_path / "packing")
    channel.publish("2.0", key)
    updates = installs.updates("plain")
    assert installs.check(channel.manifest_url, key, updates, expect_exit=0)["offered"]
    assert not (updates / "rollout-bucket.txt").exists()
    channel.packer("refresh", "--manifest", channel.manifest, "--key", key.path, "--releases", channel.releases,
                   "--rollout", "30")
    installs.check(channel.manifest_url, key, updates, expect_exit=0)
    bucket = int((updates / "rollout-bucket.txt").read_text())
    assert 0 <= bucket < BUCKETS


def test_unchanged_files_are_answered_with_304_and_judged_again(wine, nginx, tmp_path, installs, key):
    name = tmp_path.name
    channel = Channel(wine, nginx.root / name, f"{nginx.url}/{name}", tmp_path / "packing")
    channel.publish("2.0", key)
    updates = installs.updates("conditional")

    def statuses():
        return [(uri.rsplit("/", 1)[1], status) for _, uri, status, *_ in nginx.requests(f"/{name}/")]

    for _ in range(3):
        outcome = installs.check(channel.manifest_url, key, updates, expect_exit=0)
        assert outcome["offered"] and outcome["release"] == "2.0", outcome
    assert statuses() == [("latest.json", 200), ("keys.json", 200)] + [("latest.json", 304), ("keys.json", 304)] * 2
    assert all(sent == 0 for _, uri, status, sent, *_ in nginx.requests(f"/{name}/") if status == 304)

    # A change on the server is fetched whole and kept; the unchanged keys document still 304.
    time.sleep(1.1)
    channel.publish("2.1", key)
    assert installs.check(channel.manifest_url, key, updates, expect_exit=0)["release"] == "2.1"
    assert statuses()[-2:] == [("latest.json", 200), ("keys.json", 304)]
    assert (updates / "channel-manifest.json").read_bytes() == channel.manifest.read_bytes()

    # The kept copy that a 304 stands for is judged again in full: edited in the update folder
    # (and its digest with it, so that the kit asks conditionally), it is refused as if it had come
    # over the wire.
    kept = updates / "channel-manifest.json"
    signed = kept.read_bytes()
    kept.write_bytes(with_payload(signed, payload_of(signed).replace(b'"version": "2.1"', b'"version": "9.9"')))
    validators = json.loads((updates / "channel-validators.json").read_text())
    validators["manifest"]["sha256"] = hashlib.sha256(kept.read_bytes()).hexdigest()
    (updates / "channel-validators.json").write_text(json.dumps(validators))
    outcome = installs.check(channel.manifest_url, key, updates, expect_exit=1)
    assert statuses()[-2:] == [("latest.json", 304), ("keys.json", 304)]
    assert outcome["error"] == (f"manifest {channel.manifest_url} refused: the signature by release key {key.key_id} "
                                "does not match: the signed bytes were changed after signing"), outcome


def http_date(form, at):
    """`at` (seconds since 1970) in one of the three forms a recipient must read: IMF-fixdate, RFC 850
    (two-digit year) and asctime."""
    moment = time.gmtime(at)
    if form == "imf":
        return time.strftime("%a, %d %b %Y %H:%M:%S GMT", moment)
    if form == "rfc850":
        return time.strftime("%A, %d-%b-%y %H:%M:%S GMT", moment)
    return time.asctime(moment)


def let_the_wait_pass(updates: Path):
    """The kept schedule as it stands once its moment has passed (instead of sleeping through it)."""
    _, failures = schedule_of(updates)
    (updates / SCHEDULE).write_text(f"{int(time.time()) - 1} {failures}\n")


@pytest.mark.parametrize("retry_after", ["90", "date"])
def test_a_503_with_retry_after_is_obeyed_and_nothing_is_asked_before_its_time(wine, installs, key, fault_channel,
                                                                              retry_after):
    server, channel = fault_channel
    channel.publish("2.0", key)
    updates = installs.updates("told")
    if retry_after == "date":
        retry_after = http_date("imf", time.time() + 90)
    server.answers["/latest.json"] = [(503, {"Retry-After": retry_after})]

    told = installs.check(channel.manifest_url, key, updates, expect_exit=0)
    assert told["put_off"] and not told["offered"], told
    assert 86 <= told["next_check_s"] <= 90, told
    wait, failures = schedule_of(updates)
    assert 86 <= wait <= 90 and failures == 0

    # Asked again before the time: no request at all.
    again = installs.check(channel.manifest_url, key, updates, expect_exit=0)
    assert again["put_off"] and again["next_check_s"] <= told["next_check_s"], again
    assert len(server.requests_for("/latest.json")) == 1

    let_the_wait_pass(updates)
    done = installs.check(channel.manifest_url, key, updates, expect_exit=0)
    assert done["offered"] and done["release"] == "2.0", done
    assert [a["status"] for a in server.requests_for("/latest.json")] == [503, 200]
    assert not (updates / SCHEDULE).exists(), "a check that reached a decision clears the schedule"


@pytest.mark.parametrize("told", ["0", "a past date", "imf", "rfc850", "asctime"])
def test_a_wait_of_now_makes_no_tight_loop_and_a_date_is_judged_by_the_servers_clock(wine, installs, key,
                                                                                    fault_channel, told):
    """Retry-After: 0, or a date already past, is no reason to ask again at once: the game waits at
    least the first back-off step. A date is counted from the answer's Date, here from a server
    whose clock is two hours behind the player's, in each of the three date forms."""
    server, channel = fault_channel
    channel.publish("2.0", key)
    updates = installs.updates("now")
    if told == "0":
        headers, expected = {"Retry-After": "0"}, FIRST_BACKOFF
    elif told == "a past date":
        headers, expected = {"Retry-After": http_date("imf", time.time() - 600)}, FIRST_BACKOFF
    else:
        server_clock = time.time() - 2 * 3600
        headers = {"Date": http_date("imf", server_clock), "Retry-After": http_date(told, server_clock + 300)}
        expected = 300
    server.answers["/latest.json"] = [(503, headers)] * 3

    for _ in range(3):
        outcome = installs.check(channel.manifest_url, key, updates, expect_exit=0)
        assert outcome["put_off"] and not outcome["offered"], outcome
    assert len(server.requests_for("/latest.json")) == 1, "asked once, then waited"
    wait, failures = schedule_of(updates)
    assert expected - 5 <= wait <= expected + 1 and failures == 0, (wait, failures)


def test_a_wait_is_capped_at_a_day_and_the_player_may_ask_within_it(wine, installs, key, fault_channel):
    server, channel = fault_channel
    channel.publish("2.0", key)
    updates = installs.updates("a year")
    server.answers["/latest.json"] = [(429, {"Retry-After": str(365 * 86400)})]
    told = installs.check(channel.manifest_url, key, updates, expect_exit=0)
    assert told["put_off"] and LONGEST_WAIT - 30 <= told["next_check_s"] <= LONGEST_WAIT, told
    assert installs.check(channel.manifest_url, key, updates, expect_exit=0)["put_off"]
    asked = installs.check(channel.manifest_url, key, updates, "--player-asked", "1", expect_exit=0)
    assert asked["offered"] and asked["release"] == "2.0", asked
    assert [a["status"] for a in server.requests_for("/latest.json")] == [429, 200]


def test_failed_checks_back_off_with_jitter_up_to_a_day(wine, installs, key, fault_channel):
    server, channel = fault_channel
    channel.publish("2.0", key)
    failing = 13
    server.answers["/latest.json"] = [(500, {})] * failing
    updates = installs.updates("failing")
    url = channel.manifest_url
    waits = []
    for n in range(1, failing + 1):
        # After the first failure only the player's own checks go ahead of the back-off.
        outcome = installs.check(url, key, updates, *(["--player-asked", "1"] if n > 1 else []), expect_exit=1)
        assert outcome["error"] == f"download {url}: the server answered HTTP 500 Internal Server Error", outcome
        assert (outcome["error_kind"], outcome["http_status"]) == ("httpStatus", 500), outcome
        wait, failures = schedule_of(updates)
        ceiling = min(FIRST_BACKOFF << (n - 1), LONGEST_WAIT)
        assert failures == n
        assert -5 <= wait <= ceiling + 2, (n, wait)
        assert abs(outcome["next_check_s"] - wait) <= 3, (outcome, wait)
        waits.append(wait)
    assert len(server.requests_for("/latest.json")) == failing
    # Full jitter: the waits are drawn, not a fixed sequence, and they reach the day's cap's range.
    assert len({round(w) for w in waits}) > failing // 2
    assert max(waits[-3:]) > 3600
    # While the back-off runs the game's own check asks nothing; a success clears it.
    if waits[-1] > 10:
        put_off = installs.check(url, key, updates, expect_exit=0)
        assert put_off["put_off"], put_off
        assert len(server.requests_for("/latest.json")) == failing
    done = installs.check(url, key, updates, "--player-asked", "1", expect_exit=0)
    assert done["offered"], done
    assert not (updates / SCHEDULE).exists()


def test_an_unreachable_server_backs_off_too_and_the_regular_check_comes_every_few_hours(wine, installs, key,
                                                                                        fault_channel):
    server, channel = fault_channel
    channel.publish("2.0", key)
    # Several installs fail together: their retries spread over the first minute.
    nobody = f"http://127.0.0.1:{free_port()}/latest.json"
    waits = []
    for i in range(6):
        updates = installs.updates(f"offline {i}")
        outcome = installs.check(nobody, key, updates, expect_exit=1)
        assert "cannot connect to the server" in outcome["error"], outcome
        wait, failures = schedule_of(updates)
        assert failures == 1 and -5 <= wait <= FIRST_BACKOFF + 2
        waits.append(round(wait))
    assert len(set(waits)) > 1, waits
    # A refusal of the channel is not a failure to wait for: no schedule.
    updates = installs.updates("refused")
    other_root = Key(installs.folder.parent / "other-root.pem")
    outcome = installs.check(channel.manifest_url, other_root, updates, expect_exit=1)
    assert "signed by no root key" in outcome["error"], outcome
    assert not (updates / SCHEDULE).exists()
    assert CHECK_INTERVAL - CHECK_JITTER - 5 <= outcome["next_check_s"] <= CHECK_INTERVAL + CHECK_JITTER
