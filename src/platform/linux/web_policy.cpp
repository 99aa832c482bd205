/*
 * Routes a web view's policy, window-creation and permission signals to the application's
 * WebViewHooks. Link clicks that ask for a new window, new-window actions and window.open() all go
 * to the new_window hook and open nothing. Other navigations go to navigate, and responses whose
 * MIME type WebKit does not support become downloads. A permission request is allowed only when
 * the permission hook grants each kind it involves.
 */
#include "platform/linux/web_policy.hpp"

#include <gdk/gdk.h>

#include <string>
#include <vector>

namespace corvel::platform::linux_shell {
namespace {

using HooksPtr = std::shared_ptr<const WebViewHooks>;

// Empty when the action has no request or the request has no URI, so hooks never receive null.
std::string request_uri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

void ask_new_window(const WebViewHooks& hooks, const std::string& url) {
  if (hooks.new_window) hooks.new_window(url);
}

// TRUE means this code ignored the navigation; FALSE leaves it to WebKit's default handling.
gboolean decide_navigation(WebKitPolicyDecision* decision, const WebViewHooks& hooks) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string url = request_uri(action);
  // A middle or modifier click loads nothing here: only the hook learns the URL.
  if (asks_for_new_window(webkit_navigation_action_get_navigation_type(action),
                          webkit_navigation_action_get_mouse_button(action),
                          webkit_navigation_action_get_modifiers(action))) {
    ask_new_window(hooks, url);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Sub-frame loads arrive here too and stay in their frame: only the hook's refusal stops one.
  if (hooks.navigate && !hooks.navigate(url)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// FALSE leaves WebKit's default handling in place; TRUE means the response was turned into a
// download.
gboolean decide_response(WebKitPolicyDecision* decision) {
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  // "No content" leaves the page as it is; there is nothing to save either.
  if (response != nullptr && webkit_uri_response_get_status_code(response) == 204) return FALSE;
  // The default ignores what it cannot show; a browser saves it.
  if (!webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  return FALSE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  // data is the HooksPtr allocated for this handler in connect_web_policy.
  const WebViewHooks& hooks = **static_cast<HooksPtr*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return decide_navigation(decision, hooks);
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      ask_new_window(hooks, request_uri(action));
      webkit_policy_decision_ignore(decision);  // never a second window
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return decide_response(decision);
  }
  return FALSE;
}

// window.open() arrives only here.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  // Returning null gives WebKit no new view, so no window appears; the hook only receives the URL.
  ask_new_window(**static_cast<HooksPtr*>(data), request_uri(action));
  return nullptr;
}

// Lists the kinds the hook is asked about. Screen capture is Other alone, a media request naming
// neither device is Other, and so is any request type not matched here. E.g. audio and video
// together give Microphone then Camera.
std::vector<PermissionKind> permission_kinds(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return {PermissionKind::Other};
    std::vector<PermissionKind> kinds;
    if (webkit_user_media_permission_is_for_audio_device(media))
      kinds.push_back(PermissionKind::Microphone);
    if (webkit_user_media_permission_is_for_video_device(media))
      kinds.push_back(PermissionKind::Camera);
    if (kinds.empty()) kinds.push_back(PermissionKind::Other);
    return kinds;
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {PermissionKind::Geolocation};
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {PermissionKind::Notifications};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {PermissionKind::ClipboardRead};
  return {PermissionKind::Other};
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer data) {
  const WebViewHooks& hooks = **static_cast<HooksPtr*>(data);
  // With no hook, FALSE leaves the request to WebKit's default handling.
  if (!hooks.permission) return FALSE;
  // WebKit does not say which frame asked; the page shown is the closest answer it gives.
  const char* uri = webkit_web_view_get_uri(view);
  const std::string page = uri ? uri : "";
  // A request for microphone and camera together is granted only when both would be.
  for (PermissionKind kind : permission_kinds(request)) {
    // The first kind not granted ends the check without allowing; returning FALSE then hands the
    // request to WebKit's default handling.
    if (hooks.permission(kind, page) != PermissionAnswer::Grant) return FALSE;
  }
  webkit_permission_request_allow(request);
  return TRUE;
}

}  // namespace

// Button 2 is the middle button. E.g. a left click (1) with ctrl held gives true, a plain left
// click gives false, and any other navigation type gives false whatever the keys.
bool asks_for_new_window(WebKitNavigationType type, unsigned mouse_button, unsigned modifiers) {
  if (type != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return false;
  return mouse_button == 2 || (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
}

void connect_web_policy(WebKitWebView* view, std::shared_ptr<const WebViewHooks> hooks) {
  // Each connection gets its own heap HooksPtr copy, deleted by the destroy-notify when the
  // handler is disconnected, so the hooks live as long as any handler can run.
  auto connect = [&](const char* signal, GCallback callback) {
    g_signal_connect_data(
        view, signal, callback, new HooksPtr(hooks),
        [](gpointer data, GClosure*) { delete static_cast<HooksPtr*>(data); }, GConnectFlags(0));
  };
  connect("decide-policy", G_CALLBACK(on_decide_policy));
  connect("create", G_CALLBACK(on_create));
  connect("permission-request", G_CALLBACK(on_permission_request));
}

}  // namespace corvel::platform::linux_shell
