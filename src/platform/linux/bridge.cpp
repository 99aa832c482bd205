/*
 * Carries calls from web pages to the program's InvokeHandler and carries the answers back.
 * install_bridge hooks on_message to the content manager's reply-capable message signal and
 * injects the two bridge scripts. Each message gets a shared PendingReply and is decoded by
 * decode_bridge_message into an InvokeRequest, which carries the window label and an own-content
 * verdict. The request then goes to the handler together with a callback. The callback may run on
 * any thread; PendingReply moves both the answer and the final release of the WebKit reply onto
 * the main thread through MainThread.
 */
#include "platform/linux/bridge.hpp"

#include <atomic>
#include <nlohmann/json.hpp>

#include "base/url.hpp"
#include "lib/resources.hpp"
#include "platform/linux/embedded_scripts.hpp"

namespace corvel::platform::linux_shell {
namespace {

using nlohmann::json;

// The handler name is used twice: as the signal detail in install_bridge and as the name
// registered for the world, so both uses must change together.
constexpr char kHandlerName[] = "corvel";

// Owned by the signal connection and deleted by its destroy notify; on_message reads main and
// handler from it on every message.
struct BridgeData {
  std::string world;
  std::string window_label;
  std::shared_ptr<MainThread> main;
  std::shared_ptr<InvokeHandler> handler;
};

// One pending reply. WebKit answers the page when the last reference goes, so the reference is
// only ever dropped on the main thread, after an answer or when the reply is abandoned.
class PendingReply {
 public:
  // Takes its own references on the reply and on its JS context, so both stay valid after the
  // signal handler returns and while the handler works.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context,
               std::shared_ptr<MainThread> main)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        main_(std::move(main)) {}
  ~PendingReply() {
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* context = context_;
    auto release = [reply, context] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    // Off the main thread the release is posted instead of done here, so every unref of these
    // WebKit objects happens on the main thread.
    if (main_->is_current()) {
      release();
    } else {
      main_->post(release);  // dropped after shutdown: the web view is gone by then
    }
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // The first answer wins; a second one is a fault in the caller and is dropped.
  void answer(Result<std::string> result, const std::shared_ptr<PendingReply>& self) {
    // exchange checks and marks in one atomic step, so two answers racing from different threads
    // still deliver only once.
    if (answered_.exchange(true)) return;
    // Capturing self keeps this PendingReply, and with it reply_ and context_, alive until deliver
    // has run, even when deliver is posted.
    auto deliver = [self, result = std::move(result)] {
      if (result) {
        JSCValue* value = jsc_value_new_string(self->context_, result->c_str());
        webkit_script_message_reply_return_value(self->reply_, value);
        g_object_unref(value);
      } else {
        webkit_script_message_reply_return_error_message(self->reply_, result.error().c_str());
      }
    };
    if (main_->is_current()) {
      deliver();
    } else {
      main_->post(std::move(deliver));
    }
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::shared_ptr<MainThread> main_;
  std::atomic<bool> answered_ = false;
};

// Reads one string member. A missing or non-string member clears ok and yields an empty string, so
// the caller can read every member and test ok once.
std::string text_member(const json& object, const char* key, bool& ok) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) {
    ok = false;
    return {};
  }
  return found->get<std::string>();
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer user_data) {
  auto* data = static_cast<BridgeData*>(user_data);
  // Created before any check, so every path, the early failures included, answers through the same
  // reply object.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value), data->main);
  if (!jsc_value_is_string(value)) {
    pending->answer(fail("malformed call"), pending);
    return TRUE;
  }
  // jsc_value_to_string returns a newly allocated copy, which is freed with g_free once it has
  // been copied into text.
  char* raw = jsc_value_to_string(value);
  std::string text(raw ? raw : "");
  g_free(raw);
  auto request = decode_bridge_message(text, data->window_label);
  if (!request) {
    pending->answer(fail(request.error()), pending);
    return TRUE;
  }
  // An empty handler function means no calls are taken; the page still gets a failed reply, not
  // silence.
  if (!*data->handler) {
    pending->answer(fail("the program takes no calls"), pending);
    return TRUE;
  }
  (*data->handler)(std::move(*request), [pending](Result<std::string> answer) {
    // The callback holds pending, so the reply stays open until the handler answers or drops the
    // callback; if it is dropped unanswered, the destructor releases the reply.
    pending->answer(std::move(answer), pending);
  });
  return TRUE;
}

void add_script(WebKitUserContentManager* manager, std::span<const unsigned char> source,
                const char* world) {
  const std::string text(resources::as_text(source));
  // With a world name the script goes into that isolated world; with nullptr it goes into the
  // page's own world. Both kinds run at document start in every frame.
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

Result<InvokeRequest> decode_bridge_message(std::string_view text,
                                            const std::string& window_label) {
  // Parsing without exceptions turns bad JSON into a discarded value, which then fails the object
  // test like any other wrong shape.
  const auto message = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return fail("malformed call");
  bool ok = true;
  InvokeRequest request;
  request.command = text_member(message, "command", ok);
  request.args_json = text_member(message, "args", ok);
  request.caller.href = text_member(message, "href", ok);
  request.caller.url_origin = text_member(message, "urlOrigin", ok);
  request.caller.self_origin = text_member(message, "selfOrigin", ok);
  const auto bytes = message.find("bytes");
  // bytes must be a JSON boolean; a value such as "true" or 1 makes the call malformed.
  if (bytes == message.end() || !bytes->is_boolean()) ok = false;
  if (!ok) return fail("malformed call");
  request.bytes_payload = bytes->get<bool>();
  request.window_label = window_label;
  request.caller.own_content = is_own_content(request.caller);
  return request;
}

bool is_own_content(const CallerContext& caller) {
  const auto url = base::parse_url(caller.href);
  if (!url || url->scheme != kOwnScheme) return false;
  // A sandboxed or inherited frame has an opaque self.origin ("null") that differs.
  return caller.url_origin != "null" && caller.url_origin == caller.self_origin &&
         caller.url_origin == std::string(kOwnScheme) + "://" + url->host.value_or("");
}

Status install_bridge(WebKitUserContentManager* manager, const std::string& world,
                      const std::string& window_label, std::shared_ptr<MainThread> main,
                      std::shared_ptr<InvokeHandler> handler) {
  // Freed by the destroy notify passed to g_signal_connect_data when the handler is disconnected.
  auto* data = new BridgeData{world, window_label, std::move(main), std::move(handler)};
  // Connect before registering, as WebKit asks; the data lives as long as the manager.
  const std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  g_signal_connect_data(
      manager, signal.c_str(), G_CALLBACK(on_message), data,
      [](gpointer data, GClosure*) { delete static_cast<BridgeData*>(data); }, GConnectFlags(0));
  // Registering in world means only scripts running in that world can post to the handler.
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName,
                                                                              world.c_str())) {
    return fail("the bridge's message handler is already registered");
  }
  add_script(manager, resources::bridge_world_js, world.c_str());
  add_script(manager, resources::bridge_page_js, nullptr);
  return {};
}

}  // namespace corvel::platform::linux_shell
