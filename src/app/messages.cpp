// messages.cpp: the program's messages.  A message is one line on stderr
// that begins with the program's name.  Only the main thread says them.

#include "app.h"

#include <climits>
#include <cstdarg>
#include <cstdio>

#include "files.h"

// One line on stderr: the program's name, `kind`, and the message, whose
// file names and paths are shown with their control characters escaped.
static void say(const char *kind, const char *format, va_list args)
{
    static char message[4 * PATH_MAX];
    static char shown[4 * sizeof message];
    std::vsnprintf(message, sizeof message, format, args);
    std::fprintf(stderr, "portalwalk: %s%s\n", kind, escape_controls(message, shown, sizeof shown));
}

void fail(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    say("", format, args);
    va_end(args);
}

// Something the user should know; start-up goes on.
void warn(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    say("warning: ", format, args);
    va_end(args);
}

// Something the program did that the user may want to know of.
void tell(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    say("", format, args);
    va_end(args);
}
