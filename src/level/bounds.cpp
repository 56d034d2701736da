// bounds.cpp: the pass over a level file's text before it is parsed (see
// bounds.h for why).  It knows only what decides which bytes are TOML's
// own: the four kinds of string and the comments.  Outside them, every
// '[' and '{' opens a list, an inline table or a header, every ']' and '}'
// closes one, and a dot joins two parts of a key (or stands in a number,
// which has one at most).  A text the parser would refuse may be counted
// wrongly after its first fault, but the parser stops there, so what it
// reads has been counted as it will read it.

#include "bounds.h"

namespace {

struct Scan {
    const char *text;
    size_t size;
    size_t at;
    unsigned line;
};

}  // namespace

// The end of a string that starts at scan->at with `quote`: after its
// closing quotes, or at the line end or the end of the text, where the
// parser refuses it.  Basic strings ("...", """...""") have escapes, so a
// backslash takes the next byte with it; literal ones ('...', '''...''')
// have none.  A multi-line string ends at the first three quotes, which
// may follow one or two quotes of its own.
static void skip_string(Scan *scan, char quote)
{
    const char *t = scan->text;
    const size_t size = scan->size;
    size_t i = scan->at;
    const bool multi_line = i + 2 < size && t[i + 1] == quote && t[i + 2] == quote;
    i += multi_line ? 3 : 1;
    while (i < size) {
        if (t[i] == '\n') {
            if (!multi_line) {
                break;
            }
            scan->line++;
        } else if (t[i] == '\\' && quote == '"') {
            if (i + 1 < size && t[i + 1] == '\n') {
                if (!multi_line) {
                    break;
                }
                scan->line++;
            }
            i++;
        } else if (t[i] == quote) {
            size_t run = 1;
            while (i + run < size && t[i + run] == quote) {
                run++;
            }
            if (!multi_line) {
                i++;
                break;
            }
            if (run >= 3) {
                i += run < 5 ? run : 5;
                break;
            }
            i += run - 1;
        }
        i++;
    }
    scan->at = i < size ? i : size;
}

// A key ends at any byte that cannot stand in one: its count of parts is
// then checked and starts again.
static bool key_ended(long *parts, unsigned line, unsigned *fault_line, std::string *rule)
{
    if (*parts > LEVEL_MAX_KEY_PARTS) {
        *fault_line = line;
        *rule = "a key of " + std::to_string(*parts) + " parts; at most " + std::to_string(LEVEL_MAX_KEY_PARTS) +
                " are allowed";
        return false;
    }
    *parts = 1;
    return true;
}

bool within_bounds(const char *text, size_t size, unsigned *fault_line, std::string *rule)
{
    Scan scan = {text, size, 0, 1};
    int depth = 0;
    long items = 0;
    long keys = 0;
    long parts = 1;
    bool line_start = true;  // nothing but blanks on the line so far
    while (scan.at < size) {
        const char c = text[scan.at];
        if (c == '"' || c == '\'') {
            skip_string(&scan, c);
            line_start = false;
            continue;
        }
        if (c == '#') {
            while (scan.at < size && text[scan.at] != '\n') {
                scan.at++;
            }
            continue;
        }
        if (c == '=' || (c == '[' && depth == 0 && line_start)) {
            keys++;
        }
        if (c == '\n') {
            line_start = true;
        } else if (c != ' ' && c != '\t') {
            line_start = false;
        }
        if (c == '.') {
            parts++;
            items++;
        } else if (c == '[' || c == '{' || c == ']' || c == '}' || c == ',' || c == '=' || c == '\n') {
            if (!key_ended(&parts, scan.line, fault_line, rule)) {
                return false;
            }
            if (c == '[' || c == '{') {
                depth++;
                if (depth > LEVEL_MAX_NESTING) {
                    *fault_line = scan.line;
                    *rule = "lists and tables nested more than " + std::to_string(LEVEL_MAX_NESTING) +
                            " deep; at most " + std::to_string(LEVEL_MAX_NESTING) + " are allowed";
                    return false;
                }
            } else if ((c == ']' || c == '}') && depth > 0) {
                depth--;
            }
            if (c != ']' && c != '}' && c != '\n') {
                items++;
            }
            if (c == '\n') {
                scan.line++;
            }
        }
        if (keys > LEVEL_MAX_KEYS) {
            *fault_line = scan.line;
            *rule = "more than " + std::to_string(LEVEL_MAX_KEYS) +
                    " keys and table headers; no level within the limits needs as many";
            return false;
        }
        if (items > LEVEL_MAX_ITEMS) {
            *fault_line = scan.line;
            *rule = "more than " + std::to_string(LEVEL_MAX_ITEMS) +
                    " values, keys and lists; no level within the limits needs as many";
            return false;
        }
        scan.at++;
    }
    return key_ended(&parts, scan.line, fault_line, rule);
}
