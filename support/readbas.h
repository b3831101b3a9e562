// The configuration file reader (READBAS): typed line readers and comma
// tokens over a text stream with an 8704-byte buffer; past the end every read
// gives the end-of-file marker, a one-character text holding Ctrl-Z.
#pragma once

#include <cstdint>

#include "platform/sstr.h"
#include "support/text_files.h"
#include "support/text.h"

struct readbas_state {
    text_stream stream;
    void* read_buffer = nullptr;
    path_text file_name;
    int line_counter = 0;
    bool opened = false;
    sstr scratch_line;  // the shared scratch line
};
extern readbas_state readbas;

void openfile(const char* name);
bool readbas_eof();
void readbas_close();
sstr get_text(int n);
sstr get_trimmed_text(int n);
bool get_boolean();
std::int16_t get_integer();
void get_stored_text(heap_string& h);
void skip_line();
void skip_lines(int n);
sstr get_token(int max);
sstr get_path_token();
std::int32_t get_integer_token();
