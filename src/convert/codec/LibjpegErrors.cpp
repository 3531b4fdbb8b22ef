#include "convert/codec/LibjpegErrors.h"

#include <cstddef>
#include <string_view>

namespace morvellan {

namespace {

std::string MessageOf(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, text);
    return text;
}

[[noreturn]] void OnFatalError(j_common_ptr info)
{
    auto* errors = reinterpret_cast<LibjpegErrors*>(info->err);
    errors->error = MessageOf(info);
    std::longjmp(errors->jump, 1);
}

void OnMessage(j_common_ptr info)
{
    auto* errors = reinterpret_cast<LibjpegErrors*>(info->err);
    if (errors->warning.empty()) {
        std::string text = MessageOf(info);
        if (IsJpegDamage(text))
            errors->warning = std::move(text);
    }
}

// Every warning is looked at (libjpeg's own choice would pass on only the first, which may be
// a harmless one); trace messages are not wanted.
void OnEmit(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    ++info->err->num_warnings;
    OnMessage(info);
}

} // namespace

bool IsJpegDamage(const std::string& warning)
{
    for (const char* harmless : {"Warning: unknown JFIF revision number", "Unknown Adobe color transform code",
                                 "Corrupt JPEG data: bad ICC marker"})
        if (warning.starts_with(harmless))
            return false;
    // Bytes between two sections are skipped without loss; only bytes before a restart marker
    // (0xd0 to 0xd7, inside a scan) were picture data.
    constexpr std::string_view before = " extraneous bytes before marker 0x";
    if (const std::size_t at = warning.find(before); at != std::string::npos) {
        const std::string marker = warning.substr(at + before.size(), 2);
        return marker.size() == 2 && marker[0] == 'd' && marker[1] >= '0' && marker[1] <= '7';
    }
    return !warning.empty();
}

jpeg_error_mgr* LibjpegErrors::install()
{
    // manager is the first member: libjpeg hands its address back as info->err.
    static_assert(offsetof(LibjpegErrors, manager) == 0);
    jpeg_std_error(&manager);
    manager.error_exit = OnFatalError;
    manager.output_message = OnMessage;
    manager.emit_message = OnEmit;
    return &manager;
}

} // namespace morvellan
