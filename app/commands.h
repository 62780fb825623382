// Commands of the key queue (Esc, typed names, Ctrl+L, Ctrl+S, Alt+S) and the decision to start
// playback (a left click, or Space). The held-key commands are in app/held_keys.h.
#pragma once
#include <cstdint>
#include <string>

struct app_records;

// A playback the user asked for in this frame: `mic` from sample `first` to `end` (exclusive).
struct playback_request {
    bool asked = false;
    int32_t mic = 0;
    int32_t first = 0, end = 0;
    bool unity_gain = false;  // Shift held: samples as they are, not normalised to full scale
};

struct command_state {
    // The path chosen last in any file dialog: every dialog opens on it. Start-up seeds it with
    // the recording when that was chosen in the open dialog.
    std::string dialog_path;
    playback_request playback;  // this frame's request, which playback_start carries out
};

// Takes the key events of this frame, in order. Esc asks about changed marks and closes the
// window; the events after it are left unread.
void take_key_events(app_records& app);

// Ctrl+L, Ctrl+S and Alt+S, each a modal dialog with the sound paused around it.
void load_marks_command(app_records& app);
void save_marks_command(app_records& app);
void export_wav_command(app_records& app);

// Writes samples first .. end - 1 of the current mic (limited to the recording) as a one-channel
// WAV at the playback rate; shows "Unable to write %s" when the file cannot be written.
bool export_mic_range(app_records& app, const std::string& path, int32_t first, int32_t end);

// Before the window closes: with changed marks, asks "Save mark changes to %s?" with the sound
// paused; Yes marks them to be written at shutdown.
void ask_save_marks(app_records& app);

// After the keys and the drag: a fresh left press outside the edge band, or Space outside the
// mark bar, asks for playback of the hovered mark, else from the sample under the mouse to the
// end. Fills app.commands.playback (asked = false when nothing was asked).
void decide_playback(app_records& app);
