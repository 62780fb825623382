// The window's size and place, the frame buffer and its presentation, the clock, the cursor, and
// window creation failing cleanly.
#include "tests/win32/win32_window_fixture.h"

#include "views/frame_buffer.h"

// The expected rectangles add 4 + 4 to the width and 4 + 4 + 18 to the height (800 x 600 becomes
// 808 x 626). The corner is the work area's origin plus half the leftover space on each axis,
// rounded down.
TEST(win32_window_rect, CentresByArithmeticHalving)
{
    struct rect_case {
        int32_t xdim, ydim;
        RECT work;
        win32_outer_rect want;
    };
    const rect_case cases[] = {
        // 1280 - 8 - 800 = 472 → 236; 1024 - 8 - 600 - 18 = 398 → 199.
        {800, 600, {0, 0, 1280, 1024}, {236, 199, 808, 626}},
        // A work area that does not start at 0 (a task bar on the left or top).
        {800, 600, {100, 40, 1380, 1064}, {336, 239, 808, 626}},
        // Odd remainders round down: 1280 - 8 - 801 = 471 → 235; 1024 - 8 - 601 - 18 = 397 → 198.
        {801, 601, {0, 0, 1280, 1024}, {235, 198, 809, 627}},
        // Larger than the work area: -9 halves to -5, not -4.
        {1281, 1000, {0, 0, 1280, 1024}, {-5, -1, 1289, 1026}},
    };
    for (const rect_case& c : cases) {
        const win32_outer_rect got = win32_window_rect(c.xdim, c.ydim, c.work, 4, 4, 18);
        EXPECT_EQ(got.x, c.want.x) << c.xdim << "x" << c.ydim;
        EXPECT_EQ(got.y, c.want.y) << c.xdim << "x" << c.ydim;
        EXPECT_EQ(got.width, c.want.width) << c.xdim << "x" << c.ydim;
        EXPECT_EQ(got.height, c.want.height) << c.xdim << "x" << c.ydim;
    }
}

// Zeroed first, so nothing uninitialised is returned whatever the query does.
static RECT work_rect()
{
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

TEST(win32_window, ClientAreaIsExactlyTheSizeAskedForAndCentred)
{
    const RECT work = work_rect();
    // The odd sizes leave odd leftovers to halve; the third is one pixel wider than half the work
    // area.
    const int32_t sizes[][2] = {{320, 240}, {801, 601}, {(work.right - work.left) / 2 + 1, 99}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
        auto input = std::make_unique<input_records>();
        // A key marked held before creation shows that window_create clears the table it is given.
        input->key_down[key_z] = key_held_bit;
        ASSERT_TRUE(window_create(size[0], size[1], show_mode::normal, test_window_title, *input));
        EXPECT_EQ(input->key_down[key_z], 0);  // the held-key table starts empty
        HWND window = win32().window;
        EXPECT_TRUE(IsWindowVisible(window));
        RECT client{}, outer{};
        GetClientRect(window, &client);
        GetWindowRect(window, &outer);
        EXPECT_EQ(client.right - client.left, size[0]);
        EXPECT_EQ(client.bottom - client.top, size[1]);
        const int32_t width = outer.right - outer.left, height = outer.bottom - outer.top;
        // The same rounding-down halving as the rectangle test, checked against the real work area
        // and the outer size the system gave.
        EXPECT_EQ(outer.left, work.left + ((work.right - work.left - width) >> 1));
        EXPECT_EQ(outer.top, work.top + ((work.bottom - work.top - height) >> 1));
        int32_t xdim = 0, ydim = 0;
        window_settled_size(xdim, ydim);
        EXPECT_EQ(xdim, size[0]);
        EXPECT_EQ(ydim, size[1]);
        window_shutdown();
        EXPECT_FALSE(IsWindow(window));
    }
}

// Maximised, the settled size follows the real client rectangle, not the 320 x 240 asked for.
TEST(win32_window, MaximizedWindowSettlesAtItsClientRectangle)
{
    auto input = std::make_unique<input_records>();
    ASSERT_TRUE(window_create(320, 240, show_mode::maximized, test_window_title, *input));
    EXPECT_TRUE(IsZoomed(win32().window));
    RECT client{};
    GetClientRect(win32().window, &client);
    int32_t xdim = 0, ydim = 0;
    window_settled_size(xdim, ydim);
    EXPECT_EQ(xdim, client.right);
    EXPECT_EQ(ydim, client.bottom);
    EXPECT_GT(xdim, 320);
    EXPECT_GT(ydim, 240);
    window_shutdown();
}

// A library without the raw input functions fails creation silently, leaves no window behind,
// and a later creation in the same process works.
TEST(win32_window, MissingRawInputFunctionsFailCreationAndLeaveNothing)
{
    auto input = std::make_unique<input_records>();
    // This library loads but lacks the raw input functions. The name is restored before any ASSERT
    // can end the test, so the retry and later tests get the real library.
    win32().input_library_name = "kernel32.dll";
    EXPECT_FALSE(window_create(320, 240, show_mode::normal, test_window_title, *input));
    win32().input_library_name = "user32.dll";
    EXPECT_EQ(win32().window, nullptr);
    EXPECT_EQ(FindWindowA(test_window_title, nullptr), nullptr);
    ASSERT_TRUE(window_create(320, 240, show_mode::normal, test_window_title, *input));
    int32_t xdim = 320, ydim = 240;
    // False means the loop may go on: the second window works normally.
    EXPECT_FALSE(platform_pump(*input, xdim, ydim));
    window_shutdown();
}

using win32_frame = win32_window_test;

TEST_F(win32_frame, RebuiltOnlyWhenTheSizeChanges)
{
    frame_buffer fb;
    // Pixels are 4 bytes packed tightly (1280 bytes a row). Writing the bottom-right pixel checks
    // that the whole frame is backed by memory.
    ASSERT_TRUE(frame_lock(320, 240, fb));
    EXPECT_EQ(fb.width, 320);
    EXPECT_EQ(fb.height, 240);
    EXPECT_EQ(fb.pitch, 320 * 4);
    ASSERT_NE(fb.pixels, nullptr);
    frame_row(fb, 239)[319] = 0x123456;  // the last pixel is writable
    frame_unlock();
    HBITMAP first = win32().dib;

    frame_buffer same;
    ASSERT_TRUE(frame_lock(320, 240, same));
    // An unchanged size keeps the bitmap, and the earlier pixel survives: locks do not clear the
    // buffer.
    EXPECT_EQ(win32().dib, first);
    EXPECT_EQ(frame_row(same, 239)[319], 0x123456u);
    frame_unlock();

    frame_buffer resized;
    // The odd width still gives 401 * 4 = 1604 bytes a row, with no padding.
    ASSERT_TRUE(frame_lock(401, 300, resized));
    EXPECT_NE(win32().dib, first);
    EXPECT_EQ(resized.width, 401);
    EXPECT_EQ(resized.height, 300);
    EXPECT_EQ(resized.pitch, 401 * 4);
    frame_row(resized, 299)[400] = 1;
    frame_unlock();

    EXPECT_FALSE(frame_lock(0, 300, resized));
}

// 0x00RRGGBB pixels, row 0 at the top, reach the client area unchanged.
TEST_F(win32_frame, PresentShowsThePixelsTopDown)
{
    frame_buffer fb;
    ASSERT_TRUE(frame_lock(xdim, ydim, fb));
    // One picture checks both the channel order and which row ends up on top.
    for (int32_t y = 0; y < fb.height; ++y)
        for (int32_t x = 0; x < fb.width; ++x)
            frame_row(fb, y)[x] = y < fb.height / 2 ? (x < fb.width / 2 ? 0xFF0000 : 0x00FF00) : 0x0000FF;
    frame_unlock();
    frame_present();
    // Flushing makes GetPixel see the presented drawing rather than a pending batch.
    GdiFlush();
    HDC dc = GetDC(window());
    // A COLORREF holds red in its low byte, so matching here means 0xFF0000 stayed red and row 0
    // is at the top.
    EXPECT_EQ(GetPixel(dc, 10, 10), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, xdim - 10, 10), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(dc, 10, ydim - 10), RGB(0, 0, 255));
    ReleaseDC(window(), dc);
}

TEST_F(win32_frame, ClockStartsAtCreationAndGrows)
{
    const double start = clock_seconds();
    EXPECT_GE(start, 0.0);
    EXPECT_LT(start, 1.0);
    Sleep(30);
    const double later = clock_seconds();
    // There is slack below the 30 ms slept and a wide ceiling for a busy machine.
    EXPECT_GE(later - start, 0.025);
    EXPECT_LT(later - start, 5.0);
}

TEST_F(win32_frame, MousePositionIsInClientCoordinates)
{
    POINT origin{0, 0};
    ClientToScreen(window(), &origin);
    // A negative y lands above the client area; neither setting nor reading clamps it.
    mouse_set_position(25, -7);
    POINT screen{};
    ASSERT_TRUE(GetCursorPos(&screen));
    EXPECT_EQ(screen.x, origin.x + 25);
    EXPECT_EQ(screen.y, origin.y - 7);
    int32_t x = 0, y = 0;
    mouse_position(x, y);
    EXPECT_EQ(x, 25);
    EXPECT_EQ(y, -7);
}

// The cursor's planes: transparent shows the screen (AND 1, XOR 0), black is AND 0 XOR 0, white
// is AND 0 XOR 1.
TEST_F(win32_frame, OwnCursorHasTheImagesPixelsAndHotSpot)
{
    cursor_image image;
    image.pixels[3][8] = cursor_black;
    image.pixels[3][9] = cursor_white;
    image.pixels[31][31] = cursor_white;
    image.hot_x = 16;
    image.hot_y = 15;
    ASSERT_TRUE(cursor_create_own(image));
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(win32().own_cursor, &info));
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(info.xHotspot, 16u);
    EXPECT_EQ(info.yHotspot, 15u);
    // A monochrome cursor's mask is 32 x 64: the AND plane above the XOR plane, 4 bytes a row.
    uint8_t planes[64 * 4] = {};
    ASSERT_EQ(GetBitmapBits(info.hbmMask, sizeof planes, planes), static_cast<LONG>(sizeof planes));
    // Bits run most significant first: row 3, column 9 of the XOR plane is byte (32 + 3) * 4 + 1 =
    // 141, bit 6.
    auto bit = [&](int plane, int row, int column) { return (planes[(plane * 32 + row) * 4 + column / 8] >> (7 - column % 8)) & 1; };
    struct pixel_case {
        int row, column, and_bit, xor_bit;
    };
    // The unset pixels, at row 3 column 10 and at the corner, must read as transparent.
    const pixel_case pixels[] = {{3, 8, 0, 0}, {3, 9, 0, 1}, {31, 31, 0, 1}, {3, 10, 1, 0}, {0, 0, 1, 0}};
    for (const pixel_case& p : pixels) {
        EXPECT_EQ(bit(0, p.row, p.column), p.and_bit) << p.row << "," << p.column;
        EXPECT_EQ(bit(1, p.row, p.column), p.xor_bit) << p.row << "," << p.column;
    }
    // The returned bitmaps are the caller's to delete; a monochrome cursor has no colour bitmap.
    DeleteObject(info.hbmMask);
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    cursor_set_shape(cursor_shape::own);
    EXPECT_EQ(GetCursor(), win32().own_cursor);
    cursor_destroy_own();
    EXPECT_EQ(win32().own_cursor, nullptr);
    cursor_set_shape(cursor_shape::own);  // none made: the arrow
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_ARROW));
}
