// The terminal the program was started from, if any.
#pragma once

// True when standard error is a terminal: progress lines that redraw themselves go there only
// then, so logs and pipes get no control characters.
bool stderr_is_terminal();
