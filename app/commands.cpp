/*
 * Carries out the commands of the key queue and the choice of playback for one frame. The marker
 * and WAV commands share one pattern: build a dialog, pause the sound, run the dialog, act on the
 * chosen path, then resume. run_file_dialog stores every chosen path in commands.dialog_path,
 * which seeds the next dialog of either kind. take_key_events handles events in arrival order.
 * decide_playback only fills commands.playback; run_frame passes that request to playback_start
 * later in the same frame.
 */
#include "app/commands.h"

#include <algorithm>
#include <memory>
#include <new>

#include "app/app_records.h"
#include "views/mark_bar.h"
#include "audio/sound_output.h"
#include "platform/platform.h"
#include "sources/wav.h"

// Each pair is the label shown and the pattern matched; command_dialog sets filter_count to 2,
// which must match the length of both arrays.
static const file_filter marker_file_filters[] = {{"*.csv", "*.csv"}, {"All files (*.*)", "*.*"}};
static const file_filter wav_file_filters[] = {{"*.wav", "*.wav"}, {"All files (*.*)", "*.*"}};

// The dialogs of the marker file (csv) and of the WAV export (wav): their filters and default
// extension; saving asks before replacing a file.
static file_dialog command_dialog(const char* title, bool wav, bool save)
{
    file_dialog dialog;
    dialog.title = title;
    dialog.filters = wav ? wav_file_filters : marker_file_filters;
    dialog.filter_count = 2;
    dialog.default_extension = wav ? "wav" : "csv";
    dialog.prompt_overwrite = save;
    return dialog;
}

void ask_save_marks(app_records& app)
{
    // Zero means no mark changed since the last load or save, so nothing is asked.
    if (app.marks.marks_dirty == 0)
        return;
    // The sound is not resumed here: both callers close the window right after asking.
    sound_pause_output();
    std::string question = "Save mark changes to " + app.rec.marker_file_name + "?";
    if (message_box(question.c_str(), program_title, message_buttons::yes_no, true) == message_answer::yes)
        app.marks.marks_dirty = 2;
}

// The name a save dialog proposes: the path chosen last, but never the recording itself (a
// recording chosen in the open dialog seeds that path, and one Return would replace it).
static std::string save_dialog_start(const app_records& app, const std::string& default_name)
{
    const std::string& last = app.commands.dialog_path;
    // For example, after opening "a.wav" through the dialog, dialog_path is "a.wav", so a save
    // proposes default_name instead.
    return last.empty() || last == app.rec.path ? default_name : last;
}

// A modal file dialog; the chosen path becomes the one every dialog opens on next.
static bool run_file_dialog(app_records& app, const file_dialog& dialog, bool save, std::string& path)
{
    bool chosen = save ? file_dialog_save(dialog, path) : file_dialog_open(dialog, path);
    if (chosen)
        app.commands.dialog_path = path;
    return chosen;
}

void load_marks_command(app_records& app)
{
    const file_dialog dialog = command_dialog("LOAD marker file...", false, false);
    // The open dialog may start on the recording itself, since loading cannot overwrite it.
    std::string path = app.commands.dialog_path;
    sound_pause_output();
    if (run_file_dialog(app, dialog, false, path)) {
        app.rec.marker_file_name = path;
        marks_load(app.marks, path, app.rec.num_samples);
    }
    sound_resume_output();
}

void save_marks_command(app_records& app)
{
    const file_dialog dialog = command_dialog("SAVE marker file...", false, true);
    std::string path = save_dialog_start(app, app.rec.marker_file_name);
    sound_pause_output();
    if (run_file_dialog(app, dialog, true, path)) {
        app.rec.marker_file_name = path;
        marks_save(app.marks, path);
    }
    sound_resume_output();
}

bool export_mic_range(app_records& app, const std::string& path, int32_t first, int32_t end)
{
    // Clamping first and then end against first keeps end - first at zero or above; for example
    // first -5 and end 10 in an 8-sample recording become 0 and 8.
    first = std::clamp(first, 0, app.rec.num_samples);
    end = std::clamp(end, first, app.rec.num_samples);
    // At least one element is allocated, so an empty range still gets a buffer; a failed nothrow
    // allocation leads to the error box and not to an exception.
    std::unique_ptr<int32_t[]> samples(new (std::nothrow) int32_t[static_cast<size_t>(std::max(end - first, 1))]);
    bool written = false;
    if (samples) {
        fetch_channel(app.rec, samples.get(), end - first, app.view.cur_mic, first);
        // sample_rate is the playback rate, which the rate keys may have changed since loading.
        written = write_channel_wav(path.c_str(), samples.get(), end - first, app.rec.sample_rate);
    }
    if (!written) {
        std::string text = "Unable to write " + path;
        message_box(text.c_str(), program_title, message_buttons::ok, true);
    }
    return written;
}

void export_wav_command(app_records& app)
{
    const bool mark_hovered = mark_handle_valid(app.marks, app.marks.hover_handle);
    const file_dialog dialog = command_dialog(
        mark_hovered ? "SAVE selected mark of current channel to WAV file..." : "SAVE current channel to WAV file...",
        true, true);
    std::string path = save_dialog_start(app, app.rec.wav_out_name);
    // The range is taken now: the dialog may leave the pointer anywhere.
    int32_t first = 0, end = app.rec.num_samples;
    if (mark_hovered) {
        // The mark's index is the handle shifted right by one.
        const mark& m = app.marks.marks[app.marks.hover_handle >> 1];
        first = m.start;
        end = m.end;
    }
    sound_pause_output();
    if (run_file_dialog(app, dialog, true, path)) {
        app.rec.wav_out_name = path;
        export_mic_range(app, path, first, end);
    }
    sound_resume_output();
}

void take_key_events(app_records& app)
{
    uint32_t event = 0;
    while (input_next_key_event(app.input, event)) {
        const int32_t code = key_event_code(event);
        const uint8_t character = key_event_char(event);
        const uint32_t modifiers = key_event_modifiers(event);
        const bool ctrl = modifiers & modifier_ctrl, alt = modifiers & modifier_alt;
        if (code == key_escape) {
            ask_save_marks(app);
            window_request_close();
            return;
        }
        // A character typed with Ctrl or Alt skips name typing and falls through to the shortcut
        // checks.
        if (character != 0 && !ctrl && !alt)
            marks_type(app.marks, character);  // dropped unless a whole mark is selected
        else if (code == key_l && ctrl)
            load_marks_command(app);
        else if (code == key_s && ctrl)
            save_marks_command(app);
        else if (code == key_s && alt)
            export_wav_command(app);
    }
}

void decide_playback(app_records& app)
{
    playback_request& request = app.commands.playback;
    // The request is cleared every frame, so a request from an earlier frame is never started
    // again.
    request = playback_request{};
    const viewer_state& view = app.view;
    input_records& input = app.input;
    const int32_t y = input.mouse_y;
    // A press counts only when the button is down now but was not in previous_buttons, which
    // run_frame saves at the end of each frame.
    const bool left_pressed = (input.mouse_buttons & mouse_button_left) && !(view.previous_buttons & mouse_button_left);
    if (left_pressed && !in_edge_band(view.ydim, y)) {
        request.asked = true;
    } else if (key_active(input, key_space) && !in_mark_bar(view.ydim, y)) {
        // Clearing the entry makes Space start playback once per key-down message, not on every
        // frame while it is held.
        input.key_down[key_space] = 0;
        request.asked = true;
    }
    if (!request.asked)
        return;
    request.mic = view.cur_mic;
    // cursor_sample was computed from the mouse column earlier in this frame by run_frame.
    request.first = view.cursor_sample;
    request.end = app.rec.num_samples;
    if (mark_handle_valid(app.marks, app.marks.hover_handle)) {
        const mark& m = app.marks.marks[app.marks.hover_handle >> 1];
        request.first = m.start;
        request.end = m.end;
    }
    // The range is limited to the recording, whether it came from the cursor or from a mark.
    request.first = std::max(request.first, 0);
    request.end = std::min(request.end, app.rec.num_samples);
    request.unity_gain = key_held(input, key_left_shift) || key_held(input, key_right_shift);
}
