/*
 * Builds and signs a keys document: the release keys' public keys, the earlier roots it
 * supersedes, an expiry and a version counter. It is signed with the root key and written to the
 * output path. delegateKeys first checks the game name, the key count and that the output is not a
 * key file. It then reads the document already at the output, whose superseded roots and version
 * carry into the new one.
 */
#include "release_packer/key_delegation.h"

#include <algorithm>

#include "gamekit/platform/kit_file.h"
#include "gamekit/trust/key_id.h"
#include "gamekit/trust/keys_document.h"
#include "gamekit/trust/signed_envelope.h"
#include "release_packer/channel_manifest.h"
#include "release_packer/manifest_signing.h"
#include "release_packer/signed_file.h"

namespace tov::packer {
namespace {

constexpr std::size_t kMaxDocumentBytes = 64 * 1024;

// The keys document at `path` (the one published, which this one replaces): none when there is
// no file. A file there that is not a keys document is an error, since its roots could not be
// carried forward.
Result<std::optional<gamekit::KeysDocument>> publishedDocumentAt(const std::string& path) {
    Result<std::string> bytes = gamekit::readWholeFile(path, kMaxDocumentBytes);
    // A missing file means this is a first document; any other read error stops the run.
    if (!bytes && isNotExist(bytes.error())) return std::optional<gamekit::KeysDocument>();
    if (!bytes) return bytes.error();
    Result<gamekit::SignedEnvelope> envelope = gamekit::parseSignedEnvelope(*bytes);
    // An envelope that fails to parse passes its error on as the document's, so one message covers
    // both steps.
    Result<gamekit::KeysDocument> document =
        envelope ? gamekit::parseKeysDocument(envelope->payload) : Result<gamekit::KeysDocument>(envelope.error());
    if (!document) {
        return Error::wrapping("--out " + path + " is not a keys document, so the roots it supersedes cannot be carried "
                                   "forward (" + document.error().text() + "); remove it to start a new one",
                               document.error());
    }
    return std::optional(std::move(document).value());
}

// A root named on the command line by its key id or its public key text: its key id.
Result<std::string> rootIdOf(std::string_view option, const std::string& text) {
    // A key id is taken as written; any other text must parse as a public key, whose id is then
    // derived.
    if (gamekit::isKeyId(text)) return text;
    Result<gamekit::P256PublicKey> key = gamekit::parsePublicKey(text);
    if (!key) {
        return Error::wrapping(std::string(option) + " " + text + ": not a key id (64 lower-case hexadecimal digits) nor " +
                                   key.error().text(),
                               key.error());
    }
    return gamekit::keyIdOf(*key);
}

// The roots the new document supersedes: the published document's, less those dropped, and the
// ones named with --supersede.
Result<std::vector<std::string>> supersededRootsOf(const DelegateRequest& request,
                                                   const std::optional<gamekit::KeysDocument>& published,
                                                   const gamekit::P256PublicKey& root) {
    const std::string rootId = gamekit::keyIdOf(root);
    std::vector<std::string> roots;
    // Roots named with --supersede come first, in the order given, as key ids.
    for (const std::string& text : request.supersededRoots) {
        Result<gamekit::P256PublicKey> superseded = gamekit::parsePublicKey(text);
        if (!superseded) return Error::wrapping("--supersede " + text + ": " + superseded.error().text(), superseded.error());
        if (*superseded == root) {
            return Error("--supersede names the root key " + request.rootKey + " itself; a root supersedes earlier roots");
        }
        roots.push_back(gamekit::keyIdOf(*superseded));
    }
    // With no published document, nothing is carried forward.
    std::vector<std::string> carried = published ? published->supersedes : std::vector<std::string>();
    for (const std::string& text : request.droppedSupersedes) {
        Result<std::string> id = rootIdOf("--drop-supersede", text);
        if (!id) return id.error();
        // Each dropped root must be one the published document lists; it is removed from the
        // carried list before the merge.
        const auto found = std::find(carried.begin(), carried.end(), *id);
        if (found == carried.end()) {
            return Error("--drop-supersede " + text + ": the keys document at --out " + request.output +
                         " does not supersede that root");
        }
        carried.erase(found);
        // Dropping a root while also naming it with --supersede is refused.
        if (std::find(roots.begin(), roots.end(), *id) != roots.end()) {
            return Error("--drop-supersede " + text + " and --supersede name the same root");
        }
    }
    // Carried roots are appended after the named ones, skipping any already named. A carried root
    // equal to the signing root is refused.
    for (const std::string& id : carried) {
        if (id == rootId) {
            return Error("the keys document at --out " + request.output + " supersedes the root key " + request.rootKey +
                         ", which would sign this one; if that document is not the studio's, drop it with "
                         "--drop-supersede " + id);
        }
        if (std::find(roots.begin(), roots.end(), id) == roots.end()) roots.push_back(id);
    }
    // The limit applies to the merged list, after carried roots already named have been skipped.
    if (roots.size() > gamekit::kMaxSupersededRoots) {
        return Error("more than " + std::to_string(gamekit::kMaxSupersededRoots) + " superseded roots");
    }
    return roots;
}

// Writing the document over a key would lose the key.
Error refuseOverwritingAKey(const DelegateRequest& request) {
    // Runs before any key is read, so an output path that is one of the key files stops the run
    // before anything is written.
    std::vector<std::string> keys = request.releaseKeys;
    keys.push_back(request.rootKey);
    for (const std::string& key : keys) {
        Result<bool> same = gamekit::sameFile(request.output, key);
        if (!same) return same.error();
        if (*same) return Error("--out " + request.output + " is the key " + key + "; the packer would overwrite it");
    }
    return {};
}

}  // namespace

Result<std::string> delegateKeys(const DelegateRequest& request) {
    if (Error e = checkSignedName("--game", request.game)) return e;
    if (request.releaseKeys.empty()) return Error("no --release-key: the keys document lists at least one");
    if (request.releaseKeys.size() > gamekit::kMaxReleaseKeys) {
        return Error("more than " + std::to_string(gamekit::kMaxReleaseKeys) + " release keys");
    }
    if (Error e = refuseOverwritingAKey(request)) return e;
    Result<std::string> root = readKeyFile(request.rootKey);
    if (!root) return root.error();
    gamekit::KeysDocument document;
    document.game = request.game;
    for (const std::string& path : request.releaseKeys) {
        Result<std::string> pem = readKeyFile(path);
        if (!pem) return pem.error();
        document.keys.push_back(*publicKeyOf(*pem));
        // Each release key is compared with the root's public key, so the root cannot also serve
        // as a release key.
        if (document.keys.back() == *publicKeyOf(*root)) {
            return Error(path + " is the root key; a root key signs only the keys document, so that it can stay offline");
        }
    }
    Result<std::optional<gamekit::KeysDocument>> published = publishedDocumentAt(request.output);
    if (!published) return published.error();
    Result<std::vector<std::string>> superseded = supersededRootsOf(request, *published, *publicKeyOf(*root));
    if (!superseded) return superseded.error();
    document.supersedes = std::move(superseded).value();
    const gamekit::UtcSeconds now = gamekit::utcNow();
    // The expiry counts from now, using kDefaultKeysExpiryDays when the request gives no number of
    // days.
    Result<gamekit::UtcSeconds> expires = expiryAfter(now, request.expiresInDays.value_or(kDefaultKeysExpiryDays));
    if (!expires) return expires.error();
    document.expires = *expires;
    // A version given in the request is used as is; otherwise nextCounter derives one from now and
    // from the published document's version, if there is one.
    document.version = request.version ? *request.version : nextCounter(now, *published ? std::optional((*published)->version) : std::nullopt);

    const std::string payload = gamekit::keysDocumentJson(document);
    // The payload is signed with the root key alone.
    Result<std::string> envelope = signedFile(payload, {*root});
    if (!envelope) return envelope.error();
    // The new document is written over the published one it replaces.
    if (Error e = gamekit::writeFileReplacing(request.output, *envelope)) return e;
    // Returns the unsigned JSON payload, not the envelope that was written.
    return payload;
}

}  // namespace tov::packer
