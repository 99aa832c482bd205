// The bridge between pages and the program: the page-facing window.corvel.invoke in every
// frame, a private script world that forwards each call with its frame's own identity, and
// the reply back to the calling frame's promise.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "platform/linux/main_thread.hpp"
#include "platform/ports.hpp"

namespace corvel::platform::linux_shell {

// The scheme the program's own content is served from.
inline constexpr char kOwnScheme[] = "corvel";

// Decodes one forwarded call (the private world's message text). Fails for a message that is
// not the bridge's shape.
Result<InvokeRequest> decode_bridge_message(std::string_view text, const std::string& window_label);

// Whether a frame's identity makes it the program's own content: an address of the own scheme
// whose frame owns that origin (not sandboxed, not inherited).
bool is_own_content(const CallerContext& caller);

// Installs the scripts and the reply handler on manager. Calls go to handler on the main
// thread; replies may come from any thread. The bridge lives as long as the manager.
Status install_bridge(WebKitUserContentManager* manager, const std::string& world,
                      const std::string& window_label, std::shared_ptr<MainThread> main,
                      std::shared_ptr<InvokeHandler> handler);

}  // namespace corvel::platform::linux_shell
