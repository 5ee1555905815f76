/* The game developer's kit as a C interface, in gamekit.dll: the same update as gamekit/gamekit.h
 * for a game that is not built with MinGW's C++ compiler (C, Visual C++, an engine's scripting
 * language through its foreign-function calls).
 *
 *   1. At every start, once the game has come up:   gamekit_confirm_startup(version, &confirmed, &error)
 *   2. To find a release on the channel:             gamekit_check_for_update(&options, cancel, &found, &error)
 *      and to download it:                           gamekit_download_release(release, folder, progress, user,
 *                                                                             cancel, &download, &error)
 *   3. To install it (then end the game):            gamekit_hand_over_update(release, download, 0, &ready,
 *                                                                             &files, &error)
 *   4. To show how the install went:                 gamekit_read_update_status(status_path, &status, &error)
 *
 * Conventions of every call:
 * - Strings passed in and handed out are UTF-8 and end with a zero byte; paths are Windows paths.
 * - Each call that can fail returns a gamekit_code: GAMEKIT_OK, or the kind of the failure. When
 *   `error` is not NULL, a failed call stores there a gamekit_error with the code, the one-line
 *   text for people and, for GAMEKIT_ERROR_HTTP_STATUS, the server's status; free it with
 *   gamekit_error_free. A successful call stores NULL there. Decide by the code, never the text.
 * - What the kit hands out is the kit's: a handle is freed by its own gamekit_*_free call (NULL is
 *   accepted), and a string read from a handle stays valid until that handle is freed. A string
 *   handed out on its own (gamekit_read_install_error, gamekit_file_digest) is freed by
 *   gamekit_string_free. Never free them with the C runtime's free: the DLL has its own heap.
 * - Threads: every call may be made from any thread. The calls marked "Blocks" wait for the
 *   network or the disk, for seconds or minutes: make them from a worker thread, not the thread
 *   that draws the game. Different calls may run at the same time on different handles; one
 *   handle is read by one thread at a time, except a gamekit_cancel, which any thread may request
 *   at any moment while a call that was given it runs.
 * - The progress callback is called on the thread that called gamekit_download_release. It must
 *   return normally: never throw a C++ exception out of it, nor longjmp past the kit's frames.
 * - Never unload gamekit.dll (FreeLibrary) while one of its calls may still run on any thread,
 *   nor before the process ends after a gamekit_check_for_update that was cancelled or timed out:
 *   its network work runs on to its own end in the background.
 *
 * How the interface grows: a game built against an older gamekit_c.h of the same major version
 * runs against a newer gamekit.dll without being built again.
 * - Functions are only added: none is removed or renamed, and none changes its parameters, its
 *   return type or what it promises. New behaviour comes as a new function.
 * - Numbers of enums and codes are never reused or renumbered; new ones are appended. A game
 *   treats a code it does not know as a failure, and a phase it does not know as unrecognised.
 * - A struct that the game fills in (gamekit_check_options_v2) begins with `size`, which the game
 *   sets to sizeof the struct as its header declares it. Members are only appended at its end,
 *   never reordered, resized or removed; the DLL reads only the members within `size` and takes
 *   its defaults for the rest, accepts every size that a header of this major version declared,
 *   and refuses a size larger than its own (a game built against a newer header than the DLL)
 *   with GAMEKIT_ERROR_INVALID_INPUT.
 * - gamekit_check_options (1.2, without `size`) and gamekit_check_for_update stay as they are for
 *   the games built against them; a new game uses the _v2 pair.
 * - Handles stay opaque: what a result adds comes through new accessor functions.
 */
#ifndef TOVELLARK_GAMEKIT_C_H
#define TOVELLARK_GAMEKIT_C_H

#include <stddef.h>
#include <stdint.h>

/* GAMEKIT_CALL: the calling convention of every function and callback (the only one on x86-64
 * Windows; named so that a 32-bit build would agree with its callers). GAMEKIT_API: imported
 * from gamekit.dll (GCC, Clang and Visual C++ alike); the DLL's exports are those of gamekit.def. */
#if defined(_WIN32)
#define GAMEKIT_CALL __cdecl
#if defined(GAMEKIT_C_BUILDING_DLL)
#define GAMEKIT_API
#else
#define GAMEKIT_API __declspec(dllimport)
#endif
#else
#define GAMEKIT_CALL
#define GAMEKIT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Versions ---- */

/* The kit's version, such as "1.2.0": a static string, never freed. */
GAMEKIT_API const char* GAMEKIT_CALL gamekit_version(void);

/* ---- Errors ---- */

typedef int32_t gamekit_code;
enum {
    GAMEKIT_OK = 0,
    GAMEKIT_ERROR_OTHER = 1,          /* none of the kinds below */
    GAMEKIT_ERROR_CANCELLED = 2,      /* the game requested its gamekit_cancel */
    GAMEKIT_ERROR_TIMED_OUT = 3,      /* the time limit that the game gave has passed */
    GAMEKIT_ERROR_NETWORK = 4,        /* the server could not be reached, or the connection failed */
    GAMEKIT_ERROR_HTTP_STATUS = 5,    /* the server answered with a status the call cannot use */
    GAMEKIT_ERROR_UNTRUSTED = 6,      /* a signature, key, sequence, expiry or name the trust rules refuse */
    GAMEKIT_ERROR_CORRUPT = 7,        /* bytes that are damaged or do not match their size or SHA-256 */
    GAMEKIT_ERROR_DISK_FULL = 8,      /* not enough disk space */
    GAMEKIT_ERROR_FILE_SYSTEM = 9,    /* any other failure of a file or folder operation */
    GAMEKIT_ERROR_INVALID_INPUT = 10, /* an argument that cannot be used as given (a NULL, a bad root
                                         key or manifest URL, options of a size the DLL does not know) */
    GAMEKIT_ERROR_LAUNCHER_MISSING = 11 /* gamekit_request_update: TovellarkLauncher.exe is not beside
                                           the game, so nothing can install (since 1.3) */
};

typedef struct gamekit_error gamekit_error;

GAMEKIT_API gamekit_code GAMEKIT_CALL gamekit_error_code(const gamekit_error* error);
/* The one-line account of the failure, for people and logs. */
GAMEKIT_API const char* GAMEKIT_CALL gamekit_error_text(const gamekit_error* error);
/* The server's HTTP status for GAMEKIT_ERROR_HTTP_STATUS, else 0. */
GAMEKIT_API uint32_t GAMEKIT_CALL gamekit_error_http_status(const gamekit_error* error);
GAMEKIT_API void GAMEKIT_CALL gamekit_error_free(gamekit_error* error);

/* The code's name in lower case ("ok", "cancelled", "untrusted", ...), "unknown" for any other
 * number: a static string, for logs. */
GAMEKIT_API const char* GAMEKIT_CALL gamekit_code_name(gamekit_code code);

/* A string that the kit handed out on its own. */
GAMEKIT_API void GAMEKIT_CALL gamekit_string_free(char* text);

/* ---- The kit's log (since 1.3) ---- */

/* Receives one line (UTF-8, zero-ended, no line end) for each decision the kit takes on its own:
 * why nothing was offered, why the archive was downloaded and not a delta, why a check was put
 * off or backs off, why a download is tried again. For the game's log and people, not for code to
 * decide by. Called on the thread of the kit's call, possibly on several at once; it must return
 * soon, and must not call gamekit_set_log_fn. `line` is valid during the call only. */
typedef void(GAMEKIT_CALL* gamekit_log_fn)(void* user, const char* line);

/* Sets the function (and the `user` handed to it) for the whole process from now on; NULL stops
 * the lines. */
GAMEKIT_API void GAMEKIT_CALL gamekit_set_log_fn(gamekit_log_fn log, void* user);

/* ---- Cancelling ---- */

/* A cancel switch for one or more calls: any thread may request it while they run; they then end
 * soon with GAMEKIT_ERROR_CANCELLED. Once requested it stays requested. Free it after the calls
 * that were given it have returned. NULL when memory ran out. */
typedef struct gamekit_cancel gamekit_cancel;
GAMEKIT_API gamekit_cancel* GAMEKIT_CALL gamekit_cancel_create(void);
GAMEKIT_API void GAMEKIT_CALL gamekit_cancel_request(gamekit_cancel* cancel);
GAMEKIT_API void GAMEKIT_CALL gamekit_cancel_free(gamekit_cancel* cancel);

/* ---- 1. Start-up confirmation ---- */

/* Call it at every start of the game, once it has come up (window shown, data loaded). When the
 * launcher started this process after an install ("--", "--update-ack", receipt path), it writes
 * `version` into the receipt and stores 1 in `*confirmed`, else 0; the game must then go on
 * running. It also puts back a launcher that an interrupted install left missing. Blocks briefly
 * (a file write). `confirmed` may be NULL. */
GAMEKIT_API gamekit_code GAMEKIT_CALL gamekit_confirm_startup(const char* version, int32_t* confirmed,
                                                              gamekit_error** error);

/* ---- 2. Checking the channel ---- */

typedef struct gamekit_check_options {
    const char* manifest_url;         /* http or https: the channel's signed manifest */
    const char* current_version;      /* the running game's version, dotted numbers */
    const char* const* root_keys;     /* the root public keys, 128 hexadecimal digits each */
    size_t root_key_count;
    const char* game;                 /* the game's id, as given to release_packer */
    const char* channel;              /* the channel's name, as given to release_packer */
    const char* update_folder;        /* where the kit keeps downloads and update files; must exist */
    int32_t player_asked;             /* 1 when the player pressed "Check for updates", else 0 */
    uint32_t time_limit_ms;           /* the whole check's limit; 0 for the kit's 60 s */
} gamekit_check_options;

typedef struct gamekit_check_result gamekit_check_result;
typedef struct gamekit_release gamekit_release;

/* Downloads and checks the keys document and the manifest (signatures by keys the root trusts,
 * freshness, the game and channel named), and stores the outcome in `*result`. Blocks: up to the
 * time limit. `cancel` may be NULL. */
GAMEKIT_API gamekit_code GAMEKIT_CALL gamekit_check_for_update(const gamekit_check_options* options,
                                                               gamekit_cancel* cancel,
                                                               gamekit_check_result** result,
                                                               gamekit_error** error);
/* The release to offer the player, owned by the result; NULL when nothing is offered now. */
GAMEKIT_API const gamekit_release* GAMEKIT_CALL gamekit_check_result_release(const gamekit_check_result* result);
/* 1 when the check asked the channel nothing: the server asked to wait, or failed checks back off. */
GAMEKIT_API int32_t GAMEKIT_CALL gamekit_check_result_put_off(const gamekit_check_result* result);
/* When to check again, in seconds since 1970-01-01 UTC. */
GAMEKIT_API int64_t GAMEKIT_CALL gamekit_check_result_next_check(const gamekit_check_result* result);
GAMEKIT_API void GAMEKIT_CALL gamekit_check_result_free(gamekit_check_result* result);

/* ---- 2. Checking the channel, options that can grow ---- */

/* The options of gamekit_check_options with their size first, so that members can be appended
 * in later versions (see "How the interface grows" above). Set `size` to sizeof options:
 *
 *     gamekit_check_options_v2 options = {.size = sizeof options};
 *     options.manifest_url = ...;
 *
 * Members not within `size`, and members left zero, take the kit's defaults. */
typedef struct gamekit_check_options_v2 {
    uint32_t size;                    /* sizeof(gamekit_check_options_v2) as the game's header declares it */
    const char* manifest_url;         /* http or https: the channel's signed manifest */
    const char* current_version;      /* the running game's version, dotted numbers */
    const char* const* root_keys;     /* the root public keys, 128 hexadecimal digits each */
    size_t root_key_count;
    const char* game;                 /* the game's id, as given to release_packer */
    const char* channel;              /* the channel's name, as given to release_packer */
    const char* update_folder;        /* where the kit keeps downloads and update files; must exist */
    int32_t player_asked;             /* 1 when the player pressed "Check for updates", else 0 */
    uint32_t time_limit_ms;           /* the whole check's limit; 0 for the kit's 60 s */
    int32_t player_switched_channel;  /* 1 only for the check right after the player switched to this
                                         channel: an older release is then offered as a downgrade */
} gamekit_check_options_v2;

/* gamekit_check_for_update with options that carry their size. A `size` smaller than the first
 * published gamekit_check_options_v2 or larger than this DLL's is GAMEKIT_ERROR_INVALID_INPUT. */
GAMEKIT_API gamekit_code GAMEKIT_CALL gamekit_check_for_update_v2(const gamekit_check_options_v2* options,
                                                                  gamekit_cancel* cancel,
                                                                  gamekit_check_result** result,
                                                                  gamekit_error** error);

/* After a check that failed: when to check again, in seconds since 1970-01-01 UTC (0 for a NULL
 * folder). Blocks briefly (reads the update folder). */
GAMEKIT_API int64_t GAMEKIT_CALL gamekit_next_update_check(const char* update_folder);

/* The offered release, as its signed manifest describes it. */
GAMEKIT_API const char* GAMEKIT_CALL gamekit_release_version(const gamekit_release* release);
GAMEKIT_API const char* GAMEKIT_CALL gamekit_release_archive_url(const gamekit_release* release);
GAMEKIT_API uint64_t GAMEKIT_CALL gamekit_release_archive_size(const gamekit_release* release);
GAMEKIT_API const char* GAMEKIT_CALL gamekit_release_sha256(const gamekit_release* release);

/* ---- 2. Downloading ---- */

/* Called after each piece that arrives: bytes of the release so far, and its whole size. */
typedef void(GAMEKIT_CALL* gamekit_progress_fn)(void* user, uint64_t done, uint64_t total);

typedef enum gamekit_route {
    GAMEKIT_ROUTE_FULL_ARCHIVE = 0, /* the release's archive was downloaded (or was there already) */
    GAMEKIT_ROUTE_DELTA = 1         /* the archive was rebuilt from a delta of the game's own files */
} gamekit_route;

typedef struct gamekit_download gamekit_download;

/* Downloads `release` into `update_folder` (a delta first when one fits the game's executables,
 * the archive otherwise), resuming what an earlier call left, and checks its size and SHA-256.
 * Blocks: for as long as the download takes. `progress` and `cancel` may be NULL; `user` is
 * handed to `progress` as it is. A cancelled download keeps its part for the next call. */
GAMEKIT_API gamekit_code GAMEKIT_CALL gamekit_download_release(const gamekit_release* release,
                                                               const char* update_folder,
                                                               gamekit_progress_fn progress, void* user,
                                                               gamekit_cancel* cancel,
                                                               gamekit_download** download,
                                                               gamekit_error** error);
/* The archive on disk, under its final name. */
GAMEKIT_API const char* GAMEKIT_CALL gamekit_download_path(const gamekit_download* download);
/* Bytes that came over the network in this call, and bytes already on disk from an earlier one. */
GAMEKIT_API uint64_t GAMEKIT_CALL gamekit_download_bytes_received(const gamekit_download* download);
GAMEKIT_API uint64_t GAMEKIT_CALL gamekit_download_resumed_from(const gamekit_download* download);
/* Which way the release came, and why (such as "delta from 2.0.0", "the manifest lists no delta"). */
GAMEKIT_API gamekit_route GAMEKIT_CALL gamekit_download_route(const gamekit_download* download);
GAMEKIT_API const char* GAMEKIT_CALL gamekit_download_route_reason(const gamekit_download* download);
GAMEKIT_API void GAMEKIT_CALL gamekit_download_free(gamekit_download* download);

/* ---- 3. Installing ---- */

/* Where the launcher reports on one update: files beside the downloaded archive. */
typedef struct gamekit_update_files gamekit_update_files;

/* Writes the install job for the downloaded release and starts TovellarkLauncher.exe from the
 * game's folder; on success the game should end soon, and the launcher installs once it has.
 * A second request while the first one's launcher runs is refused. Blocks briefly. */
GAMEKIT_API gamekit_code GAMEKIT_CALL gamekit_request_update(const gamekit_release* release,
                                                             const gamekit_download* download,
                                                             gamekit_update_files** files,
                                                             gamekit_error** error);
/* What a game calls instead of gamekit_request_update, so that the player waits without a game only
 * for the swap of the executables: makes the same request, then waits until the launcher has
 * checked and unpacked the release and reports "ready", up to `time_limit_ms` (0 for the kit's
 * 120 s). On GAMEKIT_OK end the game promptly (the launcher waits at most 90 s for it); `*ready`
 * is 1, or 0 when the time limit passed first (the launcher goes on, and installs once the game
 * has ended). A launcher that reports "error" or ends first is a failure with its reason as the
 * text; the game then runs on. Blocks: while the launcher works, seconds for a large release:
 * show the player that the update is being prepared, and do not read the status file meanwhile.
 * `ready` may be NULL. */
GAMEKIT_API gamekit_code GAMEKIT_CALL gamekit_hand_over_update(const gamekit_release* release,
                                                               const gamekit_download* download,
                                                               uint32_t time_limit_ms, int32_t* ready,
                                                               gamekit_update_files** files,
                                                               gamekit_error** error);
/* The same files for an archive's path, for a game that started again after an update. NULL when
 * memory ran out. */
GAMEKIT_API gamekit_update_files* GAMEKIT_CALL gamekit_update_files_beside(const char* archive_path);
GAMEKIT_API const char* GAMEKIT_CALL gamekit_update_files_status(const gamekit_update_files* files);
GAMEKIT_API const char* GAMEKIT_CALL gamekit_update_files_install_error(const gamekit_update_files* files);
GAMEKIT_API const char* GAMEKIT_CALL gamekit_update_files_job(const gamekit_update_files* files);
GAMEKIT_API void GAMEKIT_CALL gamekit_update_files_free(gamekit_update_files* files);

/* ---- 4. The install's status ---- */

typedef enum gamekit_phase {
    GAMEKIT_PHASE_NO_REPORT_YET = 0, /* no status file yet, or one being replaced */
    GAMEKIT_PHASE_PREPARING = 1,     /* checking and unpacking the release */
    GAMEKIT_PHASE_READY = 2,         /* verified, waiting for the game to end */
    GAMEKIT_PHASE_INSTALLING = 3,    /* replacing the executables */
    GAMEKIT_PHASE_STARTING = 4,      /* starting the new version */
    GAMEKIT_PHASE_COMPLETE = 5,      /* the new version runs and has confirmed */
    GAMEKIT_PHASE_ERROR = 6,         /* the install failed; the message is the launcher's text */
    GAMEKIT_PHASE_UNRECOGNISED = 7   /* a phase this kit does not know */
} gamekit_phase;

typedef struct gamekit_update_status gamekit_update_status;

/* Reads the launcher's status file (gamekit_update_files_status). A missing file is
 * GAMEKIT_PHASE_NO_REPORT_YET, not an error. Blocks briefly; poll it about once a second. */
GAMEKIT_API gamekit_code GAMEKIT_CALL gamekit_read_update_status(const char* status_path,
                                                                 gamekit_update_status** status,
                                                                 gamekit_error** error);
GAMEKIT_API gamekit_phase GAMEKIT_CALL gamekit_update_status_phase(const gamekit_update_status* status);
/* The phase as the launcher wrote it, its message for the player (or error text) and the version. */
GAMEKIT_API const char* GAMEKIT_CALL gamekit_update_status_phase_name(const gamekit_update_status* status);
GAMEKIT_API const char* GAMEKIT_CALL gamekit_update_status_message(const gamekit_update_status* status);
GAMEKIT_API const char* GAMEKIT_CALL gamekit_update_status_version(const gamekit_update_status* status);
GAMEKIT_API void GAMEKIT_CALL gamekit_update_status_free(gamekit_update_status* status);

/* The launcher's text of a failed install (gamekit_update_files_install_error), for when it wrote
 * no status; an empty string when there is none. Free `*text` with gamekit_string_free. Blocks
 * briefly. */
GAMEKIT_API gamekit_code GAMEKIT_CALL gamekit_read_install_error(const char* path, char** text,
                                                                 gamekit_error** error);

/* ---- 4. The last install, for a game started again afterwards (since 1.3) ---- */

typedef struct gamekit_last_install gamekit_last_install;

/* How the last install in `update_folder` went, from the folder alone (the launcher's status
 * file, its install-error.txt and the install job), judged for the running game's version. A
 * folder without reports is not an error: gamekit_last_install_any then answers 0. Like
 * gamekit_read_update_status, it changes no file. Blocks briefly. */
GAMEKIT_API gamekit_code GAMEKIT_CALL gamekit_read_last_install(const char* update_folder,
                                                                const char* running_version,
                                                                gamekit_last_install** last,
                                                                gamekit_error** error);
/* 1 when the folder holds a report of an install, else 0. */
GAMEKIT_API int32_t GAMEKIT_CALL gamekit_last_install_any(const gamekit_last_install* last);
/* The version that was installed, or that the install failed to install. */
GAMEKIT_API const char* GAMEKIT_CALL gamekit_last_install_version(const gamekit_last_install* last);
/* GAMEKIT_PHASE_COMPLETE or GAMEKIT_PHASE_ERROR once the install is over. */
GAMEKIT_API gamekit_phase GAMEKIT_CALL gamekit_last_install_phase(const gamekit_last_install* last);
GAMEKIT_API const char* GAMEKIT_CALL gamekit_last_install_phase_name(const gamekit_last_install* last);
/* The status's message; for GAMEKIT_PHASE_ERROR the launcher's reason. */
GAMEKIT_API const char* GAMEKIT_CALL gamekit_last_install_message(const gamekit_last_install* last);
/* 1 when the running game is the old version that the launcher put back after the new one did
 * not confirm its start-up (or that TovellarkLauncher.exe --rollback put back), else 0; a failure
 * before the swap left the old game in place and answers 0. */
GAMEKIT_API int32_t GAMEKIT_CALL gamekit_last_install_old_version_put_back(const gamekit_last_install* last);
GAMEKIT_API void GAMEKIT_CALL gamekit_last_install_free(gamekit_last_install* last);

/* The SHA-256 (64 lower-case hexadecimal digits; free it with gamekit_string_free) and size of a
 * file. Blocks: reads the whole file. */
GAMEKIT_API gamekit_code GAMEKIT_CALL gamekit_file_digest(const char* path, char** sha256, uint64_t* size,
                                                          gamekit_error** error);

/* ---- Whole-folder releases ---- */
/* 1 when the release carries the whole game folder (its manifest has "folder"): download it with
 * gamekit_download_folder_release instead of gamekit_download_release. */
GAMEKIT_API int32_t GAMEKIT_CALL gamekit_release_is_folder(const gamekit_release* release);
/* Called about ten times a second: bytes of chunks fetched of those to fetch, bytes of files
 * written of those to write. */
typedef void(GAMEKIT_CALL* gamekit_folder_progress_fn)(void* user, uint64_t fetched, uint64_t to_fetch,
                                                       uint64_t written, uint64_t to_write);
typedef struct gamekit_staged_folder gamekit_staged_folder;
/* Fetches the chunks of `release` that `game_folder` (absolute: the running game's folder) lacks
 * and builds every new or changed file in "<game_folder>\.tovellark-staged-<version>\", resuming
 * what an earlier call left. Refused with GAMEKIT_ERROR_DISK_FULL before the first chunk when the
 * files and chunks do not fit (the text gives the figure). Blocks: for as long as it takes.
 * `progress` and `cancel` may be NULL. */
GAMEKIT_API gamekit_code GAMEKIT_CALL gamekit_download_folder_release(const gamekit_release* release,
                                                                      const char* game_folder,
                                                                      gamekit_folder_progress_fn progress, void* user,
                                                                      gamekit_cancel* cancel,
                                                                      gamekit_staged_folder** staged,
                                                                      gamekit_error** error);
GAMEKIT_API const char* GAMEKIT_CALL gamekit_staged_folder_path(const gamekit_staged_folder* staged);
GAMEKIT_API const char* GAMEKIT_CALL gamekit_staged_folder_version(const gamekit_staged_folder* staged);
GAMEKIT_API uint64_t GAMEKIT_CALL gamekit_staged_folder_bytes_fetched(const gamekit_staged_folder* staged);
GAMEKIT_API uint64_t GAMEKIT_CALL gamekit_staged_folder_bytes_written(const gamekit_staged_folder* staged);
GAMEKIT_API void GAMEKIT_CALL gamekit_staged_folder_free(gamekit_staged_folder* staged);
/* Writes the folder install job into `update_folder` (absolute; its status file and receipt go
 * there too) and starts the launcher, as gamekit_request_update does. Blocks briefly. */
GAMEKIT_API gamekit_code GAMEKIT_CALL gamekit_request_folder_update(const gamekit_staged_folder* staged,
                                                                    const char* update_folder,
                                                                    gamekit_update_files** files,
                                                                    gamekit_error** error);
/* gamekit_hand_over_update for a staged folder: the folder request, then a wait until the launcher
 * has checked the staged files ("ready", `*ready` 1), or `time_limit_ms` passed (0 for 120 s;
 * `*ready` 0); either way end the game then. A launcher that reports "error" or ends first is a
 * failure with its reason, and the game runs on. Blocks while the launcher checks the files. */
GAMEKIT_API gamekit_code GAMEKIT_CALL gamekit_hand_over_folder_update(const gamekit_staged_folder* staged,
                                                                      const char* update_folder,
                                                                      uint32_t time_limit_ms, int32_t* ready,
                                                                      gamekit_update_files** files,
                                                                      gamekit_error** error);
/* Checks every file of the game folder's installed index on all cores ("verify the integrity of
 * game files"). GAMEKIT_ERROR_INVALID_INPUT when the folder has no index. Blocks: reads the game. */
typedef struct gamekit_verify_result gamekit_verify_result;
GAMEKIT_API gamekit_code GAMEKIT_CALL gamekit_verify_game_folder(const char* game_folder,
                                                                 gamekit_verify_result** result,
                                                                 gamekit_error** error);
/* The damaged or missing files, sorted by path ('/'-separated, as the index gives them). */
GAMEKIT_API size_t GAMEKIT_CALL gamekit_verify_result_count(const gamekit_verify_result* result);
GAMEKIT_API const char* GAMEKIT_CALL gamekit_verify_result_path(const gamekit_verify_result* result, size_t i);
/* 1 when the file is missing, 0 when it is there with other bytes. */
GAMEKIT_API int32_t GAMEKIT_CALL gamekit_verify_result_missing(const gamekit_verify_result* result, size_t i);
GAMEKIT_API void GAMEKIT_CALL gamekit_verify_result_free(gamekit_verify_result* result);
/* Stages the files that `damaged` lists from the chunk store at `chunk_store_url` (http or https,
 * ending in '/': where the game's releases were packed, "chunks/" beside the manifest by default;
 * a store keeps every version's chunks); install them with gamekit_request_folder_update. Blocks. */
GAMEKIT_API gamekit_code GAMEKIT_CALL gamekit_repair_game_folder(const char* chunk_store_url,
                                                                 const gamekit_verify_result* damaged,
                                                                 const char* game_folder,
                                                                 gamekit_folder_progress_fn progress, void* user,
                                                                 gamekit_cancel* cancel,
                                                                 gamekit_staged_folder** staged,
                                                                 gamekit_error** error);

/* ---- Release notes and channel switches ---- */

/* 1 when the offered release is older than the running game's and offered only because the player
 * asked to switch to its channel; such a downgrade is installed like any release. */
GAMEKIT_API int32_t GAMEKIT_CALL gamekit_release_is_downgrade(const gamekit_release* release);

typedef struct gamekit_release_notes gamekit_release_notes;

/* Fetches the release notes of an offered release and keeps, in `*notes`, those of every release
 * after `current_version` up to the offered one, newest first (for a downgrade the offered
 * release's alone), each in `language` (a tag such as "ru" or "pt-BR"), else one of the same
 * primary language, else `fallback_language` (may be NULL), else any the studio wrote. A release
 * without notes gives an empty list. GAMEKIT_ERROR_CORRUPT: the file is not the one the manifest
 * bound; GAMEKIT_ERROR_UNTRUSTED: the bound file breaks the notes' rules; the release itself may
 * still be installed either way. Blocks: one request, up to `time_limit_ms` (0 for 60 s); `cancel`
 * may be NULL. */
GAMEKIT_API gamekit_code GAMEKIT_CALL gamekit_fetch_release_notes(const gamekit_release* release,
                                                                  const char* current_version,
                                                                  const char* language,
                                                                  const char* fallback_language,
                                                                  gamekit_cancel* cancel, uint32_t time_limit_ms,
                                                                  gamekit_release_notes** notes,
                                                                  gamekit_error** error);
GAMEKIT_API size_t GAMEKIT_CALL gamekit_release_notes_count(const gamekit_release_notes* notes);
/* Of the note at `index` (below the count; "" otherwise): the release's version, the language tag
 * of the text (lower case) and the text itself, Markdown in UTF-8. */
GAMEKIT_API const char* GAMEKIT_CALL gamekit_release_notes_version(const gamekit_release_notes* notes, size_t index);
GAMEKIT_API const char* GAMEKIT_CALL gamekit_release_notes_language(const gamekit_release_notes* notes, size_t index);
GAMEKIT_API const char* GAMEKIT_CALL gamekit_release_notes_text(const gamekit_release_notes* notes, size_t index);
GAMEKIT_API void GAMEKIT_CALL gamekit_release_notes_free(gamekit_release_notes* notes);

#ifdef __cplusplus
}
#endif

#endif /* TOVELLARK_GAMEKIT_C_H */
