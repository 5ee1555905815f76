/* A game written in C that updates itself through gamekit.dll, the kit's C interface. It is the
 * sample for studios whose game is not built with MinGW's C++ compiler, and the end-to-end tests
 * run it under Wine against a real web server, as Tovellark.exe beside the real launcher.
 *
 *   c_game update <manifest url> <root key> <update folder> [--cancel-after-ms N] [--switched-channel]
 *       checks the channel, downloads the offered release with a progress report, hands it to the
 *       launcher and ends once the launcher has checked and unpacked it; a player's "Cancel" is
 *       played by a second thread after N ms. A release of the whole game folder is fetched by the
 *       chunk and staged beside the game.
 *       The offer comes with its release notes ("notes <version> <language>: <first line>"), and a
 *       release older than this game, offered because the player switched channels
 *       (--switched-channel), with "downgrade from <this version> to <its version>".
 *   c_game check <manifest url> <root key> <update folder> [--switched-channel]
 *       the same offer and notes, without installing
 *   c_game verify <chunk store url> <update folder>
 *       checks every file of the installed game folder and, when some are damaged or missing,
 *       stages them from the chunk store and asks the launcher to install them
 *   c_game status <update folder> <archive name>
 *       reads the launcher's report on the install of that archive
 *   c_game last-install <update folder>
 *       tells how the last install in the folder went, from the folder alone
 *
 * Each prints what happened on standard output, one line per event, and ends with 0, or 1 after
 * a failure ("error <code> <code name>: <text>"); the kit's own decisions come as "kit: <line>".
 * Started by the launcher after an install, it confirms its start-up and appends
 * "confirmed <version>" to c-game-log.txt beside itself. */
#include <windows.h>
#include <shellapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "gamekit_c.h"

#ifndef C_GAME_VERSION
#define C_GAME_VERSION "1.0.0"
#endif

#define GAME_ID "tovellark"
#define CHANNEL_NAME "stable"
#define LOG_FILE_NAME L"c-game-log.txt"
/* The launcher reads the receipt every 200 ms: a confirmed game stays long enough to be seen. */
#define RUN_AFTER_CONFIRM_MS 2000
#define PROGRESS_STEPS 10

/* This process's arguments as UTF-8 (argv in the ANSI code page would lose Cyrillic paths). */
static char** utf8_arguments(int* count) {
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), count);
    char** args = wide ? calloc((size_t)*count + 1, sizeof *args) : NULL;
    for (int i = 0; args && i < *count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, NULL, 0, NULL, NULL);
        args[i] = malloc((size_t)size);
        if (args[i]) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, args[i], size, NULL, NULL);
    }
    LocalFree(wide);
    return args;
}

/* The kit's decisions, into the game's log (here standard output). */
static void GAMEKIT_CALL log_kit_line(void* user, const char* line) {
    (void)user;
    printf("kit: %s\n", line);
    fflush(stdout);
}

static int report_failure(gamekit_code code, gamekit_error* error) {
    printf("error %d %s: %s\n", (int)code, gamekit_code_name(code), gamekit_error_text(error));
    gamekit_error_free(error);
    return 1;
}

static void append_to_log(const char* line) {
    wchar_t path[MAX_PATH + 32];
    const DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
    wchar_t* slash = wcsrchr(path, L'\\');
    if (length == 0 || length >= MAX_PATH || !slash) return;
    wcscpy(slash + 1, LOG_FILE_NAME);
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line, (DWORD)strlen(line), &written, NULL);
    CloseHandle(file);
}

/* What a progress bar would draw: one line at each tenth of the download. */
typedef struct progress_state {
    int last_step;
    unsigned calls;
} progress_state;

static void GAMEKIT_CALL show_progress(void* user, uint64_t done, uint64_t total) {
    progress_state* state = user;
    const int step = total == 0 ? PROGRESS_STEPS : (int)(done * PROGRESS_STEPS / total);
    ++state->calls;
    if (step == state->last_step) return;
    state->last_step = step;
    printf("progress %llu of %llu\n", (unsigned long long)done, (unsigned long long)total);
    fflush(stdout);
}

/* The player's "Cancel", pressed on another thread while the download runs. */
typedef struct delayed_cancel {
    gamekit_cancel* cancel;
    DWORD after_ms;
} delayed_cancel;

static DWORD WINAPI cancel_later(void* argument) {
    delayed_cancel* delayed = argument;
    Sleep(delayed->after_ms);
    gamekit_cancel_request(delayed->cancel);
    return 0;
}

/* The folder of this executable: the game folder, which a folder release updates. */
static int own_folder(char* out, size_t size) {
    wchar_t path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
    wchar_t* slash = wcsrchr(path, L'\\');
    if (length == 0 || length >= MAX_PATH || !slash) return 0;
    *slash = 0;
    return WideCharToMultiByte(CP_UTF8, 0, path, -1, out, (int)size, NULL, NULL) > 0;
}

static void GAMEKIT_CALL show_folder_progress(void* user, uint64_t fetched, uint64_t to_fetch, uint64_t written,
                                              uint64_t to_write) {
    show_progress(user, fetched + written, to_fetch + to_write);
}

/* A staged folder (a folder release or a repair) handed to the launcher. */
static int install_staged(gamekit_code code, gamekit_staged_folder* staged, gamekit_error* error,
                          const char* update_folder) {
    if (code != GAMEKIT_OK) return report_failure(code, error);
    printf("staged %s fetched=%llu written=%llu\n", gamekit_staged_folder_path(staged),
           (unsigned long long)gamekit_staged_folder_bytes_fetched(staged),
           (unsigned long long)gamekit_staged_folder_bytes_written(staged));
    /* The game's own "preparing the update" while the launcher checks the staged files. */
    printf("preparing the update\n");
    fflush(stdout);
    gamekit_update_files* files = NULL;
    int32_t ready = 0;
    code = gamekit_hand_over_folder_update(staged, update_folder, 0, &ready, &files, &error);
    gamekit_staged_folder_free(staged);
    if (code != GAMEKIT_OK) return report_failure(code, error);
    printf("launcher %s\n", ready ? "ready" : "still preparing");
    printf("requested %s\n", gamekit_update_files_status(files));
    gamekit_update_files_free(files);
    return 0; /* and the game ends, so that the launcher can replace its files */
}

static int download_folder_and_install(const gamekit_release* release, const char* update_folder) {
    char game_folder[MAX_PATH * 4];
    if (!own_folder(game_folder, sizeof game_folder)) return 1;
    progress_state progress = {-1, 0};
    gamekit_staged_folder* staged = NULL;
    gamekit_error* error = NULL;
    const gamekit_code code = gamekit_download_folder_release(release, game_folder, show_folder_progress, &progress,
                                                              NULL, &staged, &error);
    return install_staged(code, staged, error, update_folder);
}

static int verify_and_repair(const char* chunk_store_url, const char* update_folder) {
    char game_folder[MAX_PATH * 4];
    if (!own_folder(game_folder, sizeof game_folder)) return 1;
    gamekit_verify_result* damaged = NULL;
    gamekit_error* error = NULL;
    gamekit_code code = gamekit_verify_game_folder(game_folder, &damaged, &error);
    if (code != GAMEKIT_OK) return report_failure(code, error);
    const size_t count = gamekit_verify_result_count(damaged);
    for (size_t i = 0; i < count; ++i) {
        printf("%s %s\n", gamekit_verify_result_missing(damaged, i) ? "missing" : "damaged",
               gamekit_verify_result_path(damaged, i));
    }
    if (count == 0) {
        printf("whole\n");
        gamekit_verify_result_free(damaged);
        return 0;
    }
    gamekit_staged_folder* staged = NULL;
    code = gamekit_repair_game_folder(chunk_store_url, damaged, game_folder, NULL, NULL, NULL, &staged, &error);
    gamekit_verify_result_free(damaged);
    return install_staged(code, staged, error, update_folder);
}

static int download_and_install(const gamekit_release* release, const char* update_folder, DWORD cancel_after_ms) {
    if (gamekit_release_is_folder(release)) return download_folder_and_install(release, update_folder);
    gamekit_cancel* cancel = gamekit_cancel_create();
    delayed_cancel delayed = {cancel, cancel_after_ms};
    HANDLE canceller = cancel_after_ms ? CreateThread(NULL, 0, cancel_later, &delayed, 0, NULL) : NULL;
    progress_state progress = {-1, 0};
    gamekit_download* download = NULL;
    gamekit_error* error = NULL;
    gamekit_code code =
        gamekit_download_release(release, update_folder, show_progress, &progress, cancel, &download, &error);
    if (canceller) {
        WaitForSingleObject(canceller, INFINITE);
        CloseHandle(canceller);
    }
    gamekit_cancel_free(cancel);
    if (code != GAMEKIT_OK) return report_failure(code, error);
    printf("downloaded %s route=%s received=%llu progress_calls=%u\n", gamekit_download_path(download),
           gamekit_download_route(download) == GAMEKIT_ROUTE_DELTA ? "delta" : "archive",
           (unsigned long long)gamekit_download_bytes_received(download), progress.calls);

    /* The game's own "preparing the update" while the launcher checks and unpacks the release. */
    printf("preparing the update\n");
    fflush(stdout);
    gamekit_update_files* files = NULL;
    int32_t ready = 0;
    code = gamekit_hand_over_update(release, download, 0, &ready, &files, &error);
    gamekit_download_free(download);
    if (code != GAMEKIT_OK) return report_failure(code, error);
    printf("launcher %s\n", ready ? "ready" : "still preparing");
    printf("requested %s\n", gamekit_update_files_status(files));
    gamekit_update_files_free(files);
    return 0; /* and the game ends, so that the launcher can replace it */
}

/* What the player reads before agreeing to the update: the notes of every release since this one,
 * newest first, in Russian, else English (the first line of each here). */
static void show_notes(const gamekit_release* release) {
    gamekit_release_notes* notes = NULL;
    gamekit_error* error = NULL;
    const gamekit_code code = gamekit_fetch_release_notes(release, C_GAME_VERSION, "ru", "en", NULL, 0, &notes, &error);
    if (code != GAMEKIT_OK) {
        /* The release can be installed all the same; only its notes cannot be shown. */
        printf("notes unavailable %s: %s\n", gamekit_code_name(code), gamekit_error_text(error));
        gamekit_error_free(error);
        return;
    }
    for (size_t i = 0; i < gamekit_release_notes_count(notes); ++i) {
        const char* text = gamekit_release_notes_text(notes, i);
        const char* line_end = strchr(text, '\n');
        printf("notes %s %s: %.*s\n", gamekit_release_notes_version(notes, i), gamekit_release_notes_language(notes, i),
               line_end ? (int)(line_end - text) : (int)strlen(text), text);
    }
    gamekit_release_notes_free(notes);
}

/* The options of the update and check commands. */
typedef struct update_options {
    DWORD cancel_after_ms;    /* --cancel-after-ms N: the player's "Cancel" during the download */
    int32_t switched_channel; /* --switched-channel: the player just switched to this channel */
    int check_only;           /* the check command: show the offer and its notes, install nothing */
} update_options;

static int update(const char* manifest_url, const char* root_key, const char* update_folder,
                  const update_options* how) {
    const char* root_keys[] = {root_key};
    gamekit_check_options_v2 options = {.size = sizeof options};
    options.manifest_url = manifest_url;
    options.current_version = C_GAME_VERSION;
    options.root_keys = root_keys;
    options.root_key_count = 1;
    options.game = GAME_ID;
    options.channel = CHANNEL_NAME;
    options.update_folder = update_folder;
    options.player_asked = 1;
    options.player_switched_channel = how->switched_channel;
    gamekit_check_result* found = NULL;
    gamekit_error* error = NULL;
    const gamekit_code code = gamekit_check_for_update_v2(&options, NULL, &found, &error);
    if (code != GAMEKIT_OK) return report_failure(code, error);
    const gamekit_release* release = gamekit_check_result_release(found);
    int exit_code = 0;
    if (!release) {
        printf("no update\n");
    } else {
        printf("offered %s %s\n", gamekit_release_version(release), gamekit_release_archive_url(release));
        if (gamekit_release_is_downgrade(release)) {
            printf("downgrade from %s to %s\n", C_GAME_VERSION, gamekit_release_version(release));
        }
        show_notes(release);
        fflush(stdout);
        if (!how->check_only) exit_code = download_and_install(release, update_folder, how->cancel_after_ms);
    }
    gamekit_check_result_free(found);
    return exit_code;
}

static int show_status(const char* update_folder, const char* archive_name) {
    char archive[MAX_PATH * 4];
    snprintf(archive, sizeof archive, "%s\\%s", update_folder, archive_name);
    gamekit_update_files* files = gamekit_update_files_beside(archive);
    gamekit_update_status* status = NULL;
    gamekit_error* error = NULL;
    const gamekit_code code = gamekit_read_update_status(gamekit_update_files_status(files), &status, &error);
    gamekit_update_files_free(files);
    if (code != GAMEKIT_OK) return report_failure(code, error);
    printf("status %s %s: %s\n", gamekit_update_status_phase_name(status), gamekit_update_status_version(status),
           gamekit_update_status_message(status));
    gamekit_update_status_free(status);
    return 0;
}

/* At a start after an update: how it went, and whether this is the old version put back. */
static int show_last_install(const char* update_folder) {
    gamekit_last_install* last = NULL;
    gamekit_error* error = NULL;
    const gamekit_code code = gamekit_read_last_install(update_folder, C_GAME_VERSION, &last, &error);
    if (code != GAMEKIT_OK) return report_failure(code, error);
    if (!gamekit_last_install_any(last)) {
        printf("last install: none\n");
    } else {
        printf("last install %s %s put_back=%d: %s\n", gamekit_last_install_phase_name(last),
               gamekit_last_install_version(last), (int)gamekit_last_install_old_version_put_back(last),
               gamekit_last_install_message(last));
    }
    gamekit_last_install_free(last);
    return 0;
}

int main(void) {
    /* First of all, at every start: the launcher may be waiting for this version's confirmation. */
    int32_t confirmed = 0;
    gamekit_error* error = NULL;
    const gamekit_code code = gamekit_confirm_startup(C_GAME_VERSION, &confirmed, &error);
    if (code != GAMEKIT_OK) {
        char line[1024];
        snprintf(line, sizeof line, "error %s: %s\n", gamekit_code_name(code), gamekit_error_text(error));
        append_to_log(line);
        gamekit_error_free(error);
        return 1;
    }
    if (confirmed) {
        append_to_log("confirmed " C_GAME_VERSION "\n");
        Sleep(RUN_AFTER_CONFIRM_MS);
        return 0;
    }

    int count = 0;
    char** args = utf8_arguments(&count);
    if (!args) return 2;
    printf("c_game %s on gamekit %s\n", C_GAME_VERSION, gamekit_version());
    gamekit_set_log_fn(log_kit_line, NULL);
    if (count >= 5 && (strcmp(args[1], "update") == 0 || strcmp(args[1], "check") == 0)) {
        update_options how = {0, 0, strcmp(args[1], "check") == 0};
        for (int i = 5; i < count; ++i) {
            if (strcmp(args[i], "--switched-channel") == 0) how.switched_channel = 1;
            if (strcmp(args[i], "--cancel-after-ms") == 0 && i + 1 < count) how.cancel_after_ms = (DWORD)strtoul(args[++i], NULL, 10);
        }
        return update(args[2], args[3], args[4], &how);
    }
    if (count >= 4 && strcmp(args[1], "verify") == 0) return verify_and_repair(args[2], args[3]);
    if (count >= 4 && strcmp(args[1], "status") == 0) return show_status(args[2], args[3]);
    if (count >= 3 && strcmp(args[1], "last-install") == 0) return show_last_install(args[2]);
    printf("usage: c_game update|check URL ROOT_KEY UPDATE_FOLDER [--cancel-after-ms N] [--switched-channel] | verify CHUNK_STORE_URL UPDATE_FOLDER"
           " | status UPDATE_FOLDER ARCHIVE | last-install UPDATE_FOLDER\n");
    return 2;
}
