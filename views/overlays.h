// What lies over the views. Over the Oscilloscope and Spectrogram views: the playback line, the
// marks of the current mic with their boxes and names in the mark bar, and the hovered mark's
// texts. Over every view: the status line, the help screen or its hint, the frame rate and the
// recording's name. The frame loop calls them in their order (app/frame_loop.cpp).
#pragma once
#include <cstdint>

#include "views/frame_buffer.h"

struct viewer_state;
struct marks_state;
struct recording;
struct minmax_cache;

// The help screen's lines: 17 for every view, then up to 3 for the current one. Each is exactly
// help_line_chars characters, so the lines make one white box with every "->" in columns 35-36.
constexpr int32_t help_line_chars = 81;
constexpr int32_t help_common_lines = 17;
constexpr int32_t help_box_left = 492;  // pixels from the right edge to the box's left
constexpr int32_t help_box_rise = 172;  // pixels from the bottom edge to the first line
// Lines of the help screen in `view_mode`; `out` receives up to 20 lines of help_line_chars + 1.
int32_t help_lines(int32_t view_mode, char out[][help_line_chars + 1]);

// The next first-dash colour of the playback line, from a small generator: white or black with
// equal chance each frame, so the line shimmers. `state` is the generator's (any seed but 0).
bool playback_dash_white(uint32_t& state);
// The playback position as a dashed column over the view when play_pos < play_end: dashes of 15
// rows every 16 rows above the mark bar, black and white in turn.
void draw_playback_line(frame_buffer& fb, const viewer_state& view, uint32_t play_pos, uint32_t play_end,
                        bool first_dash_white);

// The marks of the current mic, last to first (the first ends on top): their edges above the
// mark bar, a box in it and the name cut at the box's end; a whole selected mark's name has a
// cursor blinking four times a second by `now_seconds`.
void draw_marks(frame_buffer& fb, const viewer_state& view, const marks_state& marks, double now_seconds);
// "MARK %d" and "samp %d..%d" of the hovered mark, if any.
void draw_hovered_mark_texts(frame_buffer& fb, const marks_state& marks);
// The first sample of the Oscilloscope view's band and listing: a hovered mark's hovered edge,
// else the sample under the pointer.
int64_t listing_anchor(const viewer_state& view, const marks_state& marks, int32_t mouse_x);

// The status line ("MIC:", "CHANS:", "RMS:"/"MEAN:" while the current mic is loaded, the rate),
// the hint or the help screen by show_help, "%6.2f fps" and the recording's path, centred at
// the top and drawn last.
void draw_status_overlays(frame_buffer& fb, const viewer_state& view, const recording& rec, const minmax_cache& cache);
