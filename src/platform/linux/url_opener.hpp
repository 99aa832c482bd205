// URLs handed to the desktop's default handler for their scheme, through GIO (no shell).
#pragma once

#include <memory>

#include "platform/ports.hpp"

namespace corvel::platform::linux_shell {

std::unique_ptr<UrlOpener> create_gio_url_opener();

}  // namespace corvel::platform::linux_shell
