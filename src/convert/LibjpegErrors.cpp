#include "convert/LibjpegErrors.h"

#include <cstddef>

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
    if (errors->warning.empty())
        errors->warning = MessageOf(info);
}

} // namespace

jpeg_error_mgr* LibjpegErrors::install()
{
    // manager is the first member: libjpeg hands its address back as info->err.
    static_assert(offsetof(LibjpegErrors, manager) == 0);
    jpeg_std_error(&manager);
    manager.error_exit = OnFatalError;
    manager.output_message = OnMessage;
    return &manager;
}

} // namespace morvellan
