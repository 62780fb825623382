// What the viewer needs of the machine: one window with a 32-bit frame buffer, a seconds clock,
// input, the mouse cursor, message boxes, file dialogs, a beep and a looping sound ring.
// Two implementations exist, chosen at link time: platform/sdl (the real window) and
// platform/headless (in memory, driven by a script; see platform/headless/headless.h).
// There is one window per process, so these are plain functions over the platform's own state.
// Everything runs on the frame loop's thread.
#pragma once
#include <cstdint>
#include <string>

struct frame_buffer;
struct input_records;

// Whether file paths may begin with "/" (then a "/" argument naming a file is not an option).
extern const bool platform_slash_paths;

enum class show_mode : int32_t { normal = 1, maximized = 3 };

// The desktop minus task bars, in screen pixels, and the height of a window's caption bar.
struct work_area {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t caption_height = 0;
};
// False when no display is available.
bool platform_work_area(work_area& area);

// Creates and shows the window with a client area of xdim x ydim, centred in the work area, and
// clears the held-key table of `input`. False on failure (nothing is shown).
bool window_create(int32_t xdim, int32_t ydim, show_mode mode, const char* title, input_records& input);
// The client size once the window has taken its place. A maximized window is resized by the
// window manager after it is shown, so this waits (2.5 s at most) until it has been and its
// size has settled; a window of a given size returns at once. Start-up takes the first zoom and
// the first mic from this size.
void window_settled_size(int32_t& xdim, int32_t& ydim);
// Releases the frame buffer, the cursors and the window.
void window_shutdown();

// Takes every waiting window message into `input` (keys, characters, buttons, wheel, focus
// loss, a close asked for by the window manager) and a new client size into xdim, ydim; then
// publishes the key queue. Losing the focus also stops the sound ring, and regaining it
// restarts it looping. True when the loop must end now (after window_request_close).
bool platform_pump(input_records& input, int32_t& xdim, int32_t& ydim);
// Asks the window to close: the next platform_pump returns true.
void window_request_close();

// The frame buffer for this frame, rebuilt first when its size differs from xdim x ydim (so a
// resize takes effect at the next frame). False when no buffer can be made: skip drawing.
bool frame_lock(int32_t xdim, int32_t ydim, frame_buffer& out);
void frame_unlock();
// Copies the frame buffer to the client area.
void frame_present();

// Seconds since window creation.
double clock_seconds();

// The pointer in client coordinates (outside the client area too).
void mouse_position(int32_t& x, int32_t& y);
// Moves the pointer to client coordinates x, y.
void mouse_set_position(int32_t x, int32_t y);

// The viewer's own cursor image: 32 x 32 pixels of cursor_pixel values, hot spot in pixels.
enum cursor_pixel : uint8_t { cursor_transparent = 0, cursor_white = 1, cursor_black = 2 };
struct cursor_image {
    uint8_t pixels[32][32] = {};  // [row][column]
    int32_t hot_x = 0, hot_y = 0;
};
enum class cursor_shape : int32_t { own, arrow, we_size };
// Makes the viewer's own cursor from `image`; false when the platform cannot make it.
bool cursor_create_own(const cursor_image& image);
void cursor_destroy_own();
// Shape of the pointer over the client area (own falls back to arrow when none was made).
void cursor_set_shape(cursor_shape shape);
void cursor_show(bool visible);

enum class message_buttons : int32_t { ok, yes_no };
enum class message_answer : int32_t { ok, yes, no };
// Shows a modal box; `owned` places it over the window. The text also goes to standard error,
// so it leaves a trace even where no box can be shown.
message_answer message_box(const char* text, const char* caption, message_buttons buttons, bool owned);

struct file_filter {
    const char* name;     // e.g. "All files (*.*)"
    const char* pattern;  // e.g. "*.*"
};
struct file_dialog {
    const char* title = "";
    const file_filter* filters = nullptr;  // the first one is selected
    int32_t filter_count = 0;
    const char* default_extension = nullptr;  // appended to a name typed without one
    bool prompt_overwrite = false;            // save dialogs: ask before replacing a file
};
// Modal file dialogs. `path` comes in as the name to start from (may be empty) and holds the
// chosen path when true is returned; on cancel it is left unchanged. The open dialog accepts
// only an existing file.
bool file_dialog_open(const file_dialog& dialog, std::string& path);
bool file_dialog_save(const file_dialog& dialog, std::string& path);

// The system's default beep.
void platform_beep();

// The sound ring: a looping byte ring of 16-bit mono samples that the device plays on its own.
// The playback engine writes it ahead of the play cursor between frames.
// Which step of opening failed: no sound system or device, no right to use it, no output
// buffer from it, or the format refused. The device's own reason goes to standard error.
enum class sound_open_status : int32_t { ok, no_device, no_access, no_buffer, bad_format };
// Opens the device at `sample_rate` and makes a ring of `ring_bytes` (out) bytes, stopped.
sound_open_status sound_ring_open(int32_t sample_rate, int32_t& ring_bytes);
// Byte offset in the ring of the next byte the device plays.
int32_t sound_ring_play_cursor();
// The ring's bytes offset .. offset + bytes - 1, as one or two regions (the second when the
// range wraps past the ring's end). The device does not read the ring until the unlock.
struct sound_regions {
    uint8_t* first = nullptr;
    int32_t first_bytes = 0;
    uint8_t* second = nullptr;
    int32_t second_bytes = 0;
};
bool sound_ring_lock(int32_t offset, int32_t bytes, sound_regions& regions);
void sound_ring_unlock();
// Plays the ring at `sample_rate` from now on, keeping its bytes, its play cursor and whether it
// plays. False (the old rate stays) when the device cannot take the rate.
bool sound_ring_set_rate(int32_t sample_rate);
// Starts or resumes playing the ring in an endless loop; stop keeps the play cursor.
void sound_ring_play_looping();
void sound_ring_stop();
void sound_ring_close();
