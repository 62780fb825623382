// Keeping the sound device quiet around blocking actions: a modal dialog or box, or a
// reallocation that playback could observe, would otherwise leave the looping ring replaying
// its last half second.
#pragma once

// Stops the sound ring, keeping its play cursor. Does nothing when no sound output is open.
void sound_pause_output();
// Starts the ring playing again, looping. Does nothing when no sound output is open.
void sound_resume_output();
