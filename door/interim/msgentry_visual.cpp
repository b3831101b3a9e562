// Interim definition: until the visual editor lands, the line editor stands in
// for it. Delete this file when msgentry/visual.cpp defines visual_edit.
#include "msgentry/entry.h"

[[gnu::weak]] void visual_edit() { enter_lines(); }
