/* The C interface's boundary, called from C through gamekit.dll under Wine: arguments that C can
 * get wrong (NULLs, a missing file) come back as codes with a text instead of a crash, the kit's
 * results arrive through their handles, and strings the kit hands out are freed by the kit.
 *
 *   c_interface_test <scratch folder>     ends with 0 when every check holds, else prints them */
#include <stdio.h>
#include <string.h>

#include "gamekit_c.h"

static int failures = 0;

#define CHECK(condition)                                                    \
    do {                                                                    \
        if (!(condition)) {                                                 \
            printf("%s:%d: failed: %s\n", __FILE__, __LINE__, #condition);  \
            ++failures;                                                     \
        }                                                                   \
    } while (0)

static int write_file(const char* path, const char* bytes) {
    FILE* file = fopen(path, "wb");
    if (!file) return 0;
    const size_t written = fwrite(bytes, 1, strlen(bytes), file);
    return fclose(file) == 0 && written == strlen(bytes);
}

static void null_arguments_are_invalid_input(void) {
    gamekit_error* error = NULL;
    gamekit_check_result* found = NULL;
    CHECK(gamekit_check_for_update(NULL, NULL, &found, &error) == GAMEKIT_ERROR_INVALID_INPUT);
    CHECK(found == NULL && error != NULL);
    CHECK(gamekit_error_code(error) == GAMEKIT_ERROR_INVALID_INPUT);
    CHECK(strcmp(gamekit_error_text(error), "options is NULL") == 0);
    CHECK(gamekit_error_http_status(error) == 0);
    gamekit_error_free(error);

    /* One field left out of otherwise whole options; no error asked for. */
    const char* keys[] = {"00"};
    gamekit_check_options options = {"http://127.0.0.1:9/latest.json", "1.0.0", keys, 1, "tovellark", NULL, "C:\\", 0, 0};
    CHECK(gamekit_check_for_update(&options, NULL, &found, NULL) == GAMEKIT_ERROR_INVALID_INPUT);
    options.channel = "stable";
    options.root_keys = NULL;
    CHECK(gamekit_check_for_update(&options, NULL, &found, &error) == GAMEKIT_ERROR_INVALID_INPUT);
    CHECK(strcmp(gamekit_error_text(error), "root_keys is NULL") == 0);
    gamekit_error_free(error);

    gamekit_download* download = NULL;
    CHECK(gamekit_download_release(NULL, "C:\\", NULL, NULL, NULL, &download, &error) == GAMEKIT_ERROR_INVALID_INPUT);
    CHECK(download == NULL);
    gamekit_error_free(error);
    gamekit_update_files* files = NULL;
    CHECK(gamekit_request_update(NULL, NULL, &files, NULL) == GAMEKIT_ERROR_INVALID_INPUT && files == NULL);
    CHECK(gamekit_confirm_startup(NULL, NULL, NULL) == GAMEKIT_ERROR_INVALID_INPUT);
    /* Accessors of a handle that is not there answer empty, as free does. */
    CHECK(gamekit_check_result_release(NULL) == NULL);
    CHECK(strcmp(gamekit_download_path(NULL), "") == 0);
    CHECK(gamekit_update_status_phase(NULL) == GAMEKIT_PHASE_NO_REPORT_YET);
    gamekit_error_free(NULL);
    gamekit_download_free(NULL);
}

/* The options with their size: each member arrives where the DLL reads it (the one left out is
 * named), and a size that no header declared is refused before any member is read. */
static void check_options_v2_carry_their_size(void) {
    const char* keys[] = {"00"};
    gamekit_check_options_v2 options = {.size = sizeof options};
    options.manifest_url = "http://127.0.0.1:9/latest.json";
    options.current_version = "1.0.0";
    options.root_keys = keys;
    options.root_key_count = 1;
    options.game = "tovellark";
    options.update_folder = "C:\\";
    gamekit_check_result* found = NULL;
    gamekit_error* error = NULL;
    CHECK(gamekit_check_for_update_v2(&options, NULL, &found, &error) == GAMEKIT_ERROR_INVALID_INPUT);
    CHECK(found == NULL && error && strcmp(gamekit_error_text(error), "channel is NULL") == 0);
    gamekit_error_free(error);
    options.channel = "stable";
    options.update_folder = NULL;
    CHECK(gamekit_check_for_update_v2(&options, NULL, &found, &error) == GAMEKIT_ERROR_INVALID_INPUT);
    CHECK(error && strcmp(gamekit_error_text(error), "update_folder is NULL") == 0);
    gamekit_error_free(error);

    /* Whole options with a root key that is no key: the game's own fault, before any request. */
    options.update_folder = "C:\\";
    CHECK(gamekit_check_for_update_v2(&options, NULL, &found, &error) == GAMEKIT_ERROR_INVALID_INPUT);
    CHECK(error && strncmp(gamekit_error_text(error), "the game's root ", 16) == 0);
    gamekit_error_free(error);
    options.manifest_url = "ftp://127.0.0.1/latest.json";
    CHECK(gamekit_check_for_update_v2(&options, NULL, &found, &error) == GAMEKIT_ERROR_INVALID_INPUT);
    CHECK(error && strncmp(gamekit_error_text(error), "manifest URL refused: ", 22) == 0);
    gamekit_error_free(error);

    const uint32_t unknown_sizes[] = {0, 4, (uint32_t)sizeof options - 1, (uint32_t)sizeof options + 1, 0xFFFFFFFFu};
    for (size_t i = 0; i < sizeof unknown_sizes / sizeof unknown_sizes[0]; ++i) {
        options.size = unknown_sizes[i];
        CHECK(gamekit_check_for_update_v2(&options, NULL, &found, &error) == GAMEKIT_ERROR_INVALID_INPUT);
        CHECK(found == NULL && error && strncmp(gamekit_error_text(error), "options.size ", 13) == 0);
        gamekit_error_free(error);
    }
    CHECK(gamekit_check_for_update_v2(NULL, NULL, &found, NULL) == GAMEKIT_ERROR_INVALID_INPUT);
}

static void codes_have_names(void) {
    CHECK(strcmp(gamekit_code_name(GAMEKIT_OK), "ok") == 0);
    CHECK(strcmp(gamekit_code_name(GAMEKIT_ERROR_CANCELLED), "cancelled") == 0);
    CHECK(strcmp(gamekit_code_name(GAMEKIT_ERROR_UNTRUSTED), "untrusted") == 0);
    CHECK(strcmp(gamekit_code_name(GAMEKIT_ERROR_INVALID_INPUT), "invalid input") == 0);
    CHECK(strcmp(gamekit_code_name(GAMEKIT_ERROR_LAUNCHER_MISSING), "launcher missing") == 0);
    CHECK(strcmp(gamekit_code_name(99), "unknown") == 0);
    CHECK(strcmp(gamekit_code_name(-1), "unknown") == 0);
}

static void started_by_the_player_confirms_nothing(void) {
    int32_t confirmed = 7;
    gamekit_error* error = (gamekit_error*)&confirmed; /* overwritten with NULL on success */
    CHECK(gamekit_confirm_startup("1.0.0", &confirmed, &error) == GAMEKIT_OK);
    CHECK(confirmed == 0 && error == NULL);
}

static void file_digest_and_install_error(const char* scratch) {
    char path[1024];
    snprintf(path, sizeof path, "%s\\abc.txt", scratch);
    CHECK(write_file(path, "abc"));
    char* sha256 = NULL;
    uint64_t size = 0;
    CHECK(gamekit_file_digest(path, &sha256, &size, NULL) == GAMEKIT_OK);
    CHECK(sha256 && strcmp(sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad") == 0);
    CHECK(size == 3);
    gamekit_string_free(sha256);

    snprintf(path, sizeof path, "%s\\missing.txt", scratch);
    gamekit_error* error = NULL;
    const gamekit_code code = gamekit_file_digest(path, &sha256, &size, &error);
    CHECK(code == GAMEKIT_ERROR_FILE_SYSTEM && code == gamekit_error_code(error) && sha256 == NULL);
    CHECK(strlen(gamekit_error_text(error)) > 0);
    gamekit_error_free(error);

    /* No install error written: an empty text, not a failure. */
    char* text = NULL;
    CHECK(gamekit_read_install_error(path, &text, NULL) == GAMEKIT_OK);
    CHECK(text && text[0] == '\0');
    gamekit_string_free(text);
}

static void status_beside_an_archive(const char* scratch) {
    char archive[1024];
    snprintf(archive, sizeof archive, "%s\\game 2.0.0.zip", scratch);
    gamekit_update_files* files = gamekit_update_files_beside(archive);
    CHECK(files != NULL);
    char expected[1100];
    snprintf(expected, sizeof expected, "%s\\status-update.json", scratch);
    CHECK(strcmp(gamekit_update_files_status(files), expected) == 0);

    /* The status file of an earlier run of this test goes first. */
    remove(expected);
    gamekit_update_status* status = NULL;
    CHECK(gamekit_read_update_status(gamekit_update_files_status(files), &status, NULL) == GAMEKIT_OK);
    CHECK(gamekit_update_status_phase(status) == GAMEKIT_PHASE_NO_REPORT_YET);
    gamekit_update_status_free(status);

    CHECK(write_file(expected, "{\"message\":\"\xd0\x93\xd0\xbe\xd1\x82\xd0\xbe\xd0\xb2\xd0\xbe\",\"phase\":\"complete\","
                               "\"version\":\"2.0.0\"}"));
    CHECK(gamekit_read_update_status(expected, &status, NULL) == GAMEKIT_OK);
    CHECK(gamekit_update_status_phase(status) == GAMEKIT_PHASE_COMPLETE);
    CHECK(strcmp(gamekit_update_status_phase_name(status), "complete") == 0);
    CHECK(strcmp(gamekit_update_status_version(status), "2.0.0") == 0);
    CHECK(strcmp(gamekit_update_status_message(status), "\xd0\x93\xd0\xbe\xd1\x82\xd0\xbe\xd0\xb2\xd0\xbe") == 0);
    gamekit_update_status_free(status);
    gamekit_update_files_free(files);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        printf("usage: c_interface_test <scratch folder>\n");
        return 2;
    }
    CHECK(strlen(gamekit_version()) >= 5);
    null_arguments_are_invalid_input();
    check_options_v2_carry_their_size();
    codes_have_names();
    started_by_the_player_confirms_nothing();
    file_digest_and_install_error(argv[1]);
    status_beside_an_archive(argv[1]);
    printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
