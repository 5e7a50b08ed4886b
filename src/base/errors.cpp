/*
 * Records a pending error, collects message texts and writes log lines, all through one state
 * block made by initialize_errors. report_error logs a message and adds it to the collected text,
 * then passes fatal kinds to handle_error, which exits with the kind as status. Other kinds stay
 * pending until handle_error or clear_error forgets them together with the text. Before
 * initialisation nothing is logged or recorded, while print_warning still reaches stderr.
 */
#include "base/errors.h"

#include "base/machine.h"
#include "base/string_functions.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Counted without the terminator, unlike the capacity below, which includes it.
static constexpr int maximum_message_length   = 255;
static constexpr int collected_text_capacity  = 1024;

struct error_state
{
    int16_t pending_kind;
    int32_t map_loaded;
    int32_t in_handler;
    int16_t collected_length;
    char    collected_text[collected_text_capacity];
    FILE*   log_stream;
};

// Null until initialize_errors has run, so each function that uses it tests it first.
static error_state* errors = nullptr;

// Indexed by error kind, so the order must follow the error constants.
static const char* const error_kind_names[number_of_error_kinds] = {
    "None",
    "Unknown",
    "User Quit or Cancel",
    "File system Read",
    "File system Write",
    "File system Open",
    "File system Create",
    "File system General",
    "Out of Memory",
    "Data Version Mismatch",
    "Data Corrupted",
    "Data Missing",
    "Data Mismatch",
    "Array Full",
    "Fatal Recursion",
    "Array Out of Bounds",
    "Assertion Failure",
    "Out of Sync",
    "Warning",
};

// These kinds end the program from within report_error; the others let the caller go on.
static bool is_fatal_error_kind(int16_t kind)
{
    return kind == error_out_of_memory || kind == error_assertion_failure || kind == error_out_of_sync;
}

const char* get_error_kind_name(int16_t kind)
{
    return kind >= 0 && kind < number_of_error_kinds ? error_kind_names[kind] : error_kind_names[error_unknown];
}

static void close_log_stream()
{
    if (errors && errors->log_stream && errors->log_stream != stderr)
        std::fclose(errors->log_stream);
}

void initialize_errors(const char* application_name)
{
    // A second call (test programs start several modules) starts the state afresh.
    if (errors)
        *errors = error_state{};
    else
    {
        errors = static_cast<error_state*>(std::calloc(1, sizeof(error_state)));
        // There is no log stream yet, so the failure can only be told by the exit status.
        if (!errors)
            std::exit(255);
        // Registered only with the first allocation, so starting afresh does not add a second
        // closing call.
        std::atexit(close_log_stream);
    }
    // Must come before write_log, which drops its text while the stream is null.
    errors->log_stream = stderr;

    char line[maximum_message_length + 64];
    std::snprintf(line, sizeof line, "%s running under %s ------------\n", application_name,
                  get_system_name(system_kind));
    write_log(line, true);
    clear_error();
}

// Formats at most maximum_message_length characters, cutting longer texts.
static void format_message(char* text, const char* format, va_list arguments)
{
    std::vsnprintf(text, maximum_message_length + 1, format, arguments);
}

void report_error(int16_t kind, const char* source_file, int line, const char* format, ...)
{
    bool fatal = is_fatal_error_kind(kind);
    // The first error stays pending, as later ones are often its consequences, but a fatal kind
    // replaces it. A read error followed by corrupted data stays a read error; followed by out of
    // memory it becomes out of memory, and handle_error then exits.
    if (errors && (fatal || errors->pending_kind == error_none))
        errors->pending_kind = kind;

    if (format)
    {
        // Room for 255 characters, the newline added below and the terminator.
        char text[maximum_message_length + 2];
        va_list arguments;
        va_start(arguments, format);
        format_message(text, format, arguments);
        va_end(arguments);
        std::strcat(text, "\n");

        char entry[maximum_message_length + 512];
        if (source_file && kind == error_assertion_failure)
            std::snprintf(entry, sizeof entry, "%s in %s, line #%d: %s\n", "halt", source_file, line, text);
        else if (source_file)
            std::snprintf(entry, sizeof entry, "Error: %s in %s, line #%d: %s\n",
                          get_error_kind_name(kind), source_file, line, text);
        else
            std::snprintf(entry, sizeof entry, "%s", text);
        write_log(entry, false);

        if (errors)
        {
            int32_t length = static_cast<int32_t>(std::strlen(text));
            // A message is collected whole or not at all. With 1000 characters collected, one of
            // 23 still fits and one of 24 is left out, though it has been logged. The copy of
            // length + 1 bytes brings the terminator along.
            if (errors->collected_length + length <= collected_text_capacity - 1)
            {
                std::memcpy(errors->collected_text + errors->collected_length, text, length + 1);
                errors->collected_length = static_cast<int16_t>(errors->collected_length + length);
            }
        }
    }

    if (fatal)
        handle_error();
}

bool handle_error()
{
    if (!errors || errors->pending_kind == error_none)
        return false;
    // The flag is still set while std::exit runs the exit handlers, so a fatal error reported by
    // one of them returns from here instead of calling std::exit a second time.
    if (errors->in_handler)
    {
        print_warning("no recursive calls to handle_error()");
        return false;
    }
    errors->in_handler = true;
    if (is_fatal_error_kind(errors->pending_kind))
        std::exit(errors->pending_kind);
    // Empties the collected text as well, so a caller that wants to show it must fetch it before
    // calling handle_error.
    clear_error();
    errors->in_handler = false;
    return true;
}

void clear_error()
{
    if (!errors)
        return;
    errors->pending_kind = error_none;
    errors->collected_length = 0;
    errors->collected_text[0] = '\0';
}

int16_t get_pending_error_kind() { return errors ? errors->pending_kind : int16_t{error_none}; }

// Points into the shared state, so the text changes with the next report or clear; copy it to keep
// it.
const char* get_collected_error_text() { return errors ? errors->collected_text : ""; }

// Only writes to the log: no kind becomes pending and the collected text stays the same.
void log_message(const char* source_file, int line, const char* format, ...)
{
    if (!format)
        return;
    char text[maximum_message_length + 1];
    va_list arguments;
    va_start(arguments, format);
    format_message(text, format, arguments);
    va_end(arguments);

    char entry[maximum_message_length + 512];
    if (source_file)
        std::snprintf(entry, sizeof entry, "%s, line #%d: %s\n", source_file, line, text);
    else
        std::snprintf(entry, sizeof entry, "%s\n", text);
    write_log(entry, false);
}

// Needs no state, so it works before initialize_errors and inside handle_error without causing
// another error.
void print_warning(const char* format, ...)
{
    char text[maximum_message_length + 1];
    va_list arguments;
    va_start(arguments, format);
    format_message(text, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "%s\n", text);
}

void write_log(const char* text, bool with_time_stamp)
{
    if (!errors || !errors->log_stream)
        return;
    if (with_time_stamp)
    {
        std::time_t now = std::time(nullptr);
        std::tm     local;
        localtime_r(&now, &local);
        std::fprintf(errors->log_stream, "%02d.%02d.%02d %02d:%02d:%02d  ", local.tm_mon + 1,
                     local.tm_mday, local.tm_year, local.tm_hour, local.tm_min, local.tm_sec);
    }
    std::fputs(text, errors->log_stream);
    // Flushed at once, so that the entry is not left in the buffer if the program ends abruptly.
    std::fflush(errors->log_stream);
}

void set_error_map_loaded(bool loaded)
{
    if (errors)
        errors->map_loaded = loaded;
}
