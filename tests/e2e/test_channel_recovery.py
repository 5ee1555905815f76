"""The studio's way back from a leaked key, end to end under Wine: what a leaked release key or a
leaked root signed reaches a player, and after the studio delegates again (docs/operating/
leaked-keys.md) the same player, with the same game build and every file it kept, is offered the
studio's next release. The channel is served by nginx; everything is signed by release_packer.exe."""

import json

from signed_files import Key, payload_of
from test_release_channel import Game, channel, game, keys, nginx  # noqa: F401 (fixtures)

TOP = str(2**64 - 1)


class GameRoots:
    """The root keys a game build holds, in its order; the last is kept offline for the day another
    one leaks."""

    root = None

    def __init__(self, *roots: Key):
        self.public_text = ",".join(root.public_text for root in roots)


def kept_sequence(game) -> int:
    state = json.loads((game.updates / "channel-state.json").read_bytes())
    return state["channels"]["stable"]["sequence"]


def test_a_leaked_release_key_that_signed_the_top_sequence_gives_way_to_a_new_key(wine, channel, game, keys, tmp_path):
    leaked, _ = keys
    channel.publish("2.0", leaked)
    assert game.run("check", channel.manifest_url, leaked, expect_exit=0)["release"] == "2.0"

    # Whoever holds the leaked key signs the highest sequence there is, and the player takes it.
    channel.packer("refresh", "--manifest", channel.manifest, "--key", leaked.path, "--releases", channel.releases,
                   "--sequence", TOP)
    assert game.run("check", channel.manifest_url, leaked, expect_exit=0)["release"] == "2.0"
    assert kept_sequence(game) == 2**64 - 1
    # Every manifest is lower now, even the studio's next one while it still signs with that key.
    channel.publish("2.1", leaked)
    refused = game.run("check", channel.manifest_url, leaked, expect_exit=1)
    assert "is lower than 18446744073709551615" in refused["error"], refused

    # The studio delegates a new key, drops the leaked one, and signs its next release with it.
    new = Key(tmp_path / "new-release-key.pem", leaked.root)
    channel.delegate(leaked.root, new)
    channel.publish("2.2", new)
    outcome = game.run("check", channel.manifest_url, new, expect_exit=0)
    assert outcome["offered"] and outcome["release"] == "2.2", outcome
    assert kept_sequence(game) < 2**64 - 1


def test_a_leaked_root_that_signed_the_top_version_gives_way_to_the_backup_root(wine, tmp_path, channel, keys):
    release, attacker = keys
    root, backup = release.root, Key(tmp_path / "backup-root-key.pem")
    roots = GameRoots(root, backup)
    game = Game(wine, tmp_path / "Товелларк игра", "1.0")
    channel.publish("2.0", release)
    assert game.run("check", channel.manifest_url, roots, expect_exit=0)["release"] == "2.0"

    # Whoever holds the leaked root delegates a key of their own with the highest version there is,
    # signs a release with it, and the player takes both.
    channel.packer("delegate", "--root-key", root.path, "--release-key", attacker.path, "--game", "tovellark",
                   "--version", TOP, "--out", channel.keys_document)
    channel.publish("6.6.6", attacker, more=["--sequence", TOP])
    assert game.run("check", channel.manifest_url, roots, expect_exit=0)["release"] == "6.6.6"

    # The backup root supersedes the leaked one and delegates the studio's key; the studio's next
    # release is offered to the same player.
    channel.delegate(backup, release, more=["--supersede", root.public_text])
    channel.publish("2.1", release)
    outcome = game.run("check", channel.manifest_url, roots, expect_exit=0)
    assert outcome["offered"] and outcome["release"] == "2.1", outcome

    # The leaked root's documents are not trusted any more, whatever their version. (The attacker's
    # document is made elsewhere: the packer would not sign one over a document that supersedes its root.)
    forged = tmp_path / "attackers-keys.json"
    channel.packer("delegate", "--root-key", root.path, "--release-key", attacker.path, "--game", "tovellark",
                   "--version", TOP, "--out", forged)
    channel.keys_document.write_bytes(forged.read_bytes())
    channel.publish("6.6.7", attacker, more=["--sequence", TOP])
    refused = game.run("check", channel.manifest_url, roots, expect_exit=1)
    assert refused["error"].startswith(
        f"keys document {channel.base_url}/keys.json refused: it is signed by no root key that the game holds and no "
        f"later root superseded (it names the key {root.key_id})"), refused


def test_a_player_who_missed_the_superseding_keys_document_is_still_protected_from_the_leaked_root(
        wine, tmp_path, channel, keys):
    release, attacker = keys
    root, backup = release.root, Key(tmp_path / "backup-root-key.pem")
    roots = GameRoots(root, backup)
    game = Game(wine, tmp_path / "game", "1.0")
    channel.publish("2.0", release)
    assert game.run("check", channel.manifest_url, roots, expect_exit=0)["release"] == "2.0"

    # The root leaks; the backup root supersedes it while this player is offline. The next
    # delegation carries the superseded root forward, and drops it only when told to.
    channel.delegate(backup, release, more=["--supersede", root.public_text])
    channel.publish("2.1", release)
    channel.delegate(backup, release)
    assert json.loads(payload_of(channel.keys_document.read_bytes()))["supersedes"] == [root.key_id]
    channel.delegate(backup, release, more=["--drop-supersede", root.key_id])
    assert "supersedes" not in json.loads(payload_of(channel.keys_document.read_bytes()))
    channel.publish("2.2", release)
    outcome = game.run("check", channel.manifest_url, roots, expect_exit=0)
    assert outcome["offered"] and outcome["release"] == "2.2", outcome

    # The backup root's document retired the leaked root for this player all the same.
    channel.packer("delegate", "--root-key", root.path, "--release-key", attacker.path, "--game", "tovellark",
                   "--version", TOP, "--out", channel.keys_document)
    channel.publish("6.6.6", attacker, more=["--sequence", TOP])
    refused = game.run("check", channel.manifest_url, roots, expect_exit=1)
    assert refused["error"].startswith(
        f"keys document {channel.base_url}/keys.json refused: it is signed by no root key that the game holds and no "
        f"later root superseded (it names the key {root.key_id})"), refused

    # The studio's next documents are not refused as older.
    channel.delegate(backup, release)
    channel.publish("2.3", release)
    outcome = game.run("check", channel.manifest_url, roots, expect_exit=0)
    assert outcome["offered"] and outcome["release"] == "2.3", outcome
