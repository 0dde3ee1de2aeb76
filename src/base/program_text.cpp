// The stored program: a singly linked list of source lines in program order, one cursor.
#include "base/program_text.h"

#include <cstring>
#include <new>

#include "base/errors.h"
#include "base/settings.h"

namespace morvenix {

namespace {

// Line numbers compare as unsigned 16-bit values, so a number that reads as negative could
// only ever sort after 32767. Lines numbered 0 (unnumbered lines) are passed over.
bool sorts_before(std::int16_t line, std::int16_t sought) {
    // An equal number gives false, so a walk stops on the first line bearing the sought number
    // instead of stepping past it.
    return line == 0 || static_cast<std::uint16_t>(line) < static_cast<std::uint16_t>(sought);
}

// The line where a walk by number stops, with the line before it (none for the first).
source_line* stopping_line(std::int16_t number, source_line*& predecessor) {
    predecessor = nullptr;
    source_line* line = base.program_text.first;
    while (line != nullptr && sorts_before(line->number, number)) {
        predecessor = line;
        line = line->next;
    }
    return line;
}

// Counts the terminator, so "END" gives 4; the copies below depend on that to stay terminated.
std::int16_t text_size(const char* text) {
    return static_cast<std::int16_t>(std::strlen(text) + 1);
}

char* copy_text(const char* text, std::int16_t size) {
    auto* buffer = static_cast<char*>(alloc_or_exit(static_cast<std::size_t>(size)));
    std::memcpy(buffer, text, static_cast<std::size_t>(size));
    return buffer;
}

// Both blocks are obtained before anything is linked, so a failed allocation (which ends
// the process) never leaves a half-made line in the list.
source_line* create_line(const char* text, std::int16_t number, source_line* predecessor) {
    const std::int16_t size = text_size(text);
    auto* line = new (alloc_or_exit(sizeof(source_line))) source_line{};
    line->text = copy_text(text, size);
    line->capacity = size;
    line->number = number;
    // No predecessor means the new line becomes the head, also when the list is not empty.
    if (predecessor == nullptr) {
        line->next = base.program_text.first;
        base.program_text.first = line;
    } else {
        line->next = predecessor->next;
        predecessor->next = line;
    }
    ++base.program_text.revision;
    return line;
}

// A shorter text reuses the buffer, which keeps its larger capacity.
void replace_text(source_line* line, const char* text) {
    const std::int16_t size = text_size(text);
    if (line->capacity < size) {
        // The copy is made before the old buffer goes, since the text may lie inside that buffer;
        // memmove below allows the same overlap.
        char* buffer = copy_text(text, size);
        release_memory(line->text);
        line->text = buffer;
        line->capacity = size;
    } else {
        std::memmove(line->text, text, static_cast<std::size_t>(size));
    }
    ++base.program_text.revision;
}

void release_line(source_line* line) {
    release_memory(line->text);
    release_memory(line);
}

// The predecessor must be the line directly before this one, or null for the head; the links and
// the cursor take the successor from the line, so its release comes after them.
void unlink_line(source_line* line, source_line* predecessor) {
    if (predecessor == nullptr)
        base.program_text.first = line->next;
    else
        predecessor->next = line->next;
    // The cursor never points at released memory: it moves on with the walk.
    if (base.program_text.cursor == line) base.program_text.cursor = line->next;
    release_line(line);
    ++base.program_text.revision;
    base.program_text.modified = 1;
}

}  // namespace

// The cursor follows the new line, so repeated calls keep their order. The number is not compared
// with its neighbours, and without a cursor the line goes to the front.
void store_append(const char* text, std::int16_t number) {
    base.program_text.cursor = create_line(text, number, base.program_text.cursor);
    base.program_text.modified = 1;
}

// Number 0 never matches a line, so each such call adds one, before the first numbered line. The
// cursor stays where it was.
void store_line(const char* text, std::int16_t number) {
    source_line* predecessor = nullptr;
    source_line* line = stopping_line(number, predecessor);
    if (line != nullptr && line->number == number)
        replace_text(line, text);
    else
        create_line(text, number, predecessor);
    base.program_text.modified = 1;
}

void delete_line(std::int16_t number) {
    source_line* predecessor = nullptr;
    source_line* line = stopping_line(number, predecessor);
    if (line != nullptr && line->number == number) unlink_line(line, predecessor);
}

std::int16_t delete_cursor_line() {
    source_line* const line = base.program_text.cursor;
    if (line == nullptr) return 0;
    source_line* predecessor = nullptr;
    // The list has no back links, so the predecessor is found from the head; the walk ends because
    // the cursor is always a line of this list.
    for (source_line* p = base.program_text.first; p != line; p = p->next) predecessor = p;
    unlink_line(line, predecessor);
    // Deleting the last line therefore gives 0 even though a line went.
    return base.program_text.cursor != nullptr ? 1 : 0;
}

source_line* find_line(std::int16_t number) {
    source_line* predecessor = nullptr;
    source_line* line = stopping_line(number, predecessor);
    return line != nullptr && line->number == number ? line : nullptr;
}

void clear_program() {
    source_line* line = base.program_text.first;
    while (line != nullptr) {
        // The successor is read first, because the release frees the line that holds the link.
        source_line* const next = line->next;
        release_line(line);
        line = next;
    }
    base.program_text.first = base.program_text.cursor = nullptr;
    base.program_text.modified = 1;
    ++base.program_text.revision;
}

std::int16_t rewind_program() {
    base.program_text.cursor = base.program_text.first;
    return base.program_text.cursor != nullptr ? 1 : 0;
}

std::int16_t advance() {
    if (base.program_text.cursor == nullptr) return 0;
    // Stepping off the last line leaves no cursor, and further calls give 0 until it is placed
    // again.
    base.program_text.cursor = base.program_text.cursor->next;
    return base.program_text.cursor != nullptr ? 1 : 0;
}

// A number not found leaves the cursor in place.
std::int16_t seek_line(std::int16_t number) {
    source_line* const line = find_line(number);
    if (line == nullptr) return 0;
    base.program_text.cursor = line;
    return 1;
}

void forget_cursor() {
    base.program_text.cursor = nullptr;
}

std::int16_t display_number() {
    const source_line* const cursor = base.program_text.cursor;
    if (cursor == nullptr) return -1;
    if (base.settings.numbered_mode != 0) return cursor->number;
    // Without numbered mode the line's place counts from 1: the third line shows 3 whatever number
    // it stores.
    std::int16_t position = 1;
    for (const source_line* line = base.program_text.first; line != cursor; line = line->next)
        ++position;
    return position;
}

std::int16_t line_number() {
    return base.program_text.cursor != nullptr ? base.program_text.cursor->number
                                               : std::int16_t{-1};
}

std::int16_t set_line_number(std::int16_t number) {
    if (base.program_text.cursor == nullptr) return 0;
    // The line keeps its place in the list, so the new number must still fit between its
    // neighbours for searches by number to work.
    base.program_text.cursor->number = number;
    ++base.program_text.revision;
    return 1;
}

// The pointer leads into the line's own buffer and goes stale when the text is replaced or the
// line released.
const char* line_text() {
    return base.program_text.cursor != nullptr ? base.program_text.cursor->text : nullptr;
}

std::int16_t set_line_text(const char* text) {
    if (base.program_text.cursor == nullptr) return 0;
    replace_text(base.program_text.cursor, text);
    return 1;
}

std::int16_t line_tag() {
    return base.program_text.cursor != nullptr ? base.program_text.cursor->tag : std::int16_t{-1};
}

void set_line_tag(std::int16_t value) {
    if (base.program_text.cursor != nullptr) base.program_text.cursor->tag = value;
    base.program_text.modified = 1;
}

std::int16_t tag_of_line(std::int16_t number) {
    if (number == 0) return 0;
    const source_line* const line = find_line(number);
    // 0 stands both for a missing line and for one without a tag.
    return line != nullptr ? line->tag : std::int16_t{0};
}

std::int16_t mark_target(std::int16_t number) {
    source_line* const line = find_line(number);
    if (line == nullptr) return 0;
    // The tag becomes the line's own number, and neither the revision nor the modified flag
    // changes.
    line->tag = number;
    return 1;
}

}  // namespace morvenix
