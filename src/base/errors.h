// The one error state of the run. Any module records a failure with
// report_error and goes on or returns; the game shell calls handle_error at its
// fixed points to act on the pending error. Everything is logged on standard
// error. Called from every module; the state belongs to the main thread.
#pragma once

#include <cstdint>

enum error_kind : int16_t
{
    error_none               = 0,
    error_unknown            = 1,
    error_user_cancel        = 2,  // "User Quit or Cancel"
    error_file_read          = 3,
    error_file_write         = 4,
    error_file_open          = 5,
    error_file_create        = 6,
    error_file_general       = 7,
    error_out_of_memory      = 8,  // fatal
    error_version_mismatch   = 9,
    error_data_corrupted     = 10,
    error_data_missing       = 11,
    error_data_mismatch      = 12,
    error_array_full         = 13,
    error_fatal_recursion    = 14,
    error_out_of_bounds      = 15,
    error_assertion_failure  = 16, // fatal
    error_out_of_sync        = 17, // fatal
    error_warning            = 18,
    number_of_error_kinds    = 19
};

// Allocates the error state (exit 255 when that fails), sets the log to
// standard error and writes the time-stamped opening line
// "<application name> running under Linux ------------".
void initialize_errors(const char* application_name);

// Records an error: the first one stays pending unless a fatal kind (8, 16,
// 17) replaces it, which ends the program at once with the kind as exit
// status. source_file is the module name the caller chooses (never __FILE__).
// A null format records the kind and logs nothing.
void report_error(int16_t kind, const char* source_file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Acts on the pending error: false when none is pending (or on a nested
// call); a fatal pending kind exits; otherwise clears it and returns true.
bool handle_error();

// Forgets the pending error and the collected messages.
void clear_error();

// The kind of the pending error, 0 when none.
int16_t get_pending_error_kind();

// The messages collected since the last clear, each with its newline.
const char* get_collected_error_text();

// Writes "<source>, line #<n>: <text>" (or just the text) to the log without
// touching the pending error.
void log_message(const char* source_file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// One line on standard error; touches no shared state, safe from any thread.
void print_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the text to the log, after a "MM.DD.YY hh:mm:ss  " time stamp when
// asked (YY is years since 1900), and flushes.
void write_log(const char* text, bool with_time_stamp);

// Kept for the error state; set by the new-map and dispose hooks.
void set_error_map_loaded(bool loaded);

// The log name of an error kind ("Out of Memory"...); "Unknown" out of range.
const char* get_error_kind_name(int16_t kind);
