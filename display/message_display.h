// Showing a message of the message base to the caller, and finding the
// messages the caller may see.
#pragma once

// The four header lines of the current message: date, number, receiver,
// reference, sender, read mark, subject and status.
void show_message_header();
// The text, after the group password when the message has one; lines with
// the search text show it marked in red.
void show_message_text();
// Header and text on a fresh page when the caller asked for one, then the
// message marked read.
void show_message();
// Moves the message cursor to the next message the caller may see (in the
// cursor's direction), its header and text read; no header (record -1) when
// there is none.
void find_message(bool include_killed);
// The current message is for the caller's eyes and holds the search text, if
// any; a search the caller stopped at "More:" ends on the message it reached.
bool message_visible();
