// Everything the frame loop works on: the program's records, one instance per program (or per
// test), allocated on the heap since the views' kept state is large.
#pragma once

#include "app/commands.h"
#include "app/held_keys.h"
#include "app/marks.h"
#include "app/viewer_state.h"
#include "audio/playback.h"
#include "platform/input.h"
#include "sources/minmax_cache.h"
#include "sources/recording.h"
#include "views/array_view.h"
#include "views/oscilloscope.h"
#include "views/spectrogram.h"

struct app_records {
    recording rec;
    viewer_state view;
    input_records input;
    minmax_cache cache;
    marks_state marks;
    osc_state osc;
    array_state array;
    spectro_state spectro;
    key_repeat_state keys;
    command_state commands;
    playback_state playback;
    // How start-up builds the mic-major store of a big WAV recording (tests choose their own).
    mic_store_settings store_settings;
};
