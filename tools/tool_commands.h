// The commands of zidirir-tool; each takes its own argv, argv[0] being the command's name, and
// returns the process exit status.
#pragma once

int tool_info(int argc, char** argv);
int tool_export(int argc, char** argv);
int tool_synth(int argc, char** argv);
int tool_font_sheet(int argc, char** argv);
int tool_render(int argc, char** argv);
int tool_convert(int argc, char** argv);
int tool_marks(int argc, char** argv);
int tool_play(int argc, char** argv);
