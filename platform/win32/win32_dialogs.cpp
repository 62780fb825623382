// Message boxes, the common file dialogs and the beep.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/win32_platform.h"

#include <cderr.h>  // after windows.h, which they need
#include <commdlg.h>

void win32_trace(const char* format, ...)
{
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE)
        return;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fflush(stderr);
}

message_answer message_box(const char* text, const char* caption, message_buttons buttons, bool owned)
{
    win32_trace("%s: %s\n", caption, text);
    const bool yes_no = buttons == message_buttons::yes_no;
    const int pressed = MessageBoxA(owned ? win32().window : nullptr, text, caption, yes_no ? MB_YESNO : MB_OK);
    if (!yes_no)
        return message_answer::ok;
    if (pressed == 0) {
        win32_trace("zidirir: MessageBox failed (error %lu)\n", GetLastError());
        return message_answer::yes;  // no box could be shown: changed marks are kept
    }
    return pressed == IDYES ? message_answer::yes : message_answer::no;
}

// The dialog's filter list: "name\0pattern\0" per filter and one more "\0" at the end.
static std::string filter_list(const file_dialog& dialog)
{
    std::string list;
    for (int32_t i = 0; i < dialog.filter_count; ++i) {
        list += dialog.filters[i].name;
        list += '\0';
        list += dialog.filters[i].pattern;
        list += '\0';
    }
    list += '\0';
    return list;
}

static bool run_dialog(const file_dialog& dialog, bool save, std::string& path)
{
    // Room for long paths (the dialog returns nothing when the name does not fit).
    std::vector<char> name(32768, '\0');
    if (path.size() < name.size()) {
        // The common dialog takes only backslashes in the name it starts from.
        for (size_t i = 0; i < path.size(); ++i)
            name[i] = path[i] == '/' ? '\\' : path[i];
    }
    const std::string filters = filter_list(dialog);
    OPENFILENAMEA request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = win32().window;
    request.lpstrFilter = dialog.filter_count > 0 ? filters.c_str() : nullptr;
    request.nFilterIndex = 1;
    request.lpstrFile = name.data();
    request.nMaxFile = static_cast<DWORD>(name.size());
    request.lpstrTitle = dialog.title;
    request.lpstrDefExt = dialog.default_extension;
    // The working directory stays: relative paths from the command line keep their meaning.
    request.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
    if (!save)
        request.Flags |= OFN_FILEMUSTEXIST;
    else if (dialog.prompt_overwrite)
        request.Flags |= OFN_OVERWRITEPROMPT;
    BOOL chosen = save ? GetSaveFileNameA(&request) : GetOpenFileNameA(&request);
    if (!chosen && CommDlgExtendedError() == FNERR_INVALIDFILENAME && name[0] != 0) {
        // The dialog refuses to open at all on a starting name it cannot take: start empty.
        name.assign(name.size(), '\0');
        chosen = save ? GetSaveFileNameA(&request) : GetOpenFileNameA(&request);
    }
    if (!chosen) {
        if (const DWORD error = CommDlgExtendedError())
            win32_trace("%s: the file dialog failed (error 0x%lX)\n", dialog.title, error);
        return false;
    }
    path = name.data();
    return true;
}

bool file_dialog_open(const file_dialog& dialog, std::string& path) { return run_dialog(dialog, false, path); }

bool file_dialog_save(const file_dialog& dialog, std::string& path) { return run_dialog(dialog, true, path); }

void platform_beep() { MessageBeep(0xFFFFFFFF); }
