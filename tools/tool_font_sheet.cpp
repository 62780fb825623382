// zidirir-tool font-sheet -o OUT.png: a PNG of every glyph of the built-in font, for review.
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "tools/tool_args.h"
#include "tools/tool_commands.h"
#include "views/font_sheet.h"
#include "views/png_write.h"

int tool_font_sheet(int argc, char** argv)
{
    const tool_args args = tool_args_parse(argc, argv);
    // Only the single named option -o is accepted, so any positional argument or further option
    // returns usage status 2.
    if (!args.error.empty() || !args.positional.empty() || args.named.size() != 1 || !tool_arg_present(args, "-o")) {
        std::fprintf(stderr, "usage: zidirir-tool font-sheet -o OUT.png\n");
        return 2;
    }
    const std::string out_path = tool_arg(args, "-o");
    // The sheet's size is fixed by font_sheet_width and font_sheet_height, so the pixel count is a
    // constant, and the cast makes the multiplication happen in size_t.
    constexpr size_t pixel_count = static_cast<size_t>(font_sheet_width) * font_sheet_height;
    // With nothrow, new gives null instead of throwing, and the check below turns that into exit
    // status 1.
    std::unique_ptr<uint32_t[]> pixels(new (std::nothrow) uint32_t[pixel_count]);
    if (!pixels) {
        std::fprintf(stderr, "font-sheet: out of memory\n");
        return 1;
    }
    frame_buffer fb;
    fb.pixels = pixels.get();
    fb.width = font_sheet_width;
    fb.height = font_sheet_height;
    // Rows are packed with no padding: the pitch is the row length in bytes, width times four.
    fb.pitch = font_sheet_width * static_cast<int32_t>(sizeof(uint32_t));
    font_sheet_draw(fb);
    if (!png_write_frame(out_path.c_str(), fb)) {
        std::fprintf(stderr, "font-sheet: cannot write %s\n", out_path.c_str());
        return 1;
    }
    return 0;
}
