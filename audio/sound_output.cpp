/*
 * Thin forwards to the platform layer's sound ring stop and looping play calls.
 */
#include "audio/sound_output.h"

#include "platform/platform.h"

void sound_pause_output() { sound_ring_stop(); }

void sound_resume_output() { sound_ring_play_looping(); }
