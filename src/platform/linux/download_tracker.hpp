// Downloads of one web view: where each goes (the download hook reserves the file), and one
// finished report per download, with failures (and short transfers) told as failures.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>

#include "platform/ports.hpp"

namespace corvel::platform::linux_shell {

// Whether a transfer that ended without an error really delivered the whole body: false when
// the server announced a length (content_length > 0) and fewer bytes arrived.
bool transfer_complete(std::uint64_t received, std::int64_t content_length);

// Follows a download that WebKit started for the view using hooks. hooks must outlive it; the
// tracker frees itself when the download ends.
void track_download(WebKitDownload* download, std::shared_ptr<const WebViewHooks> hooks);

}  // namespace corvel::platform::linux_shell
