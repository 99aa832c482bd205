#include "platform/linux/download_tracker.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace corvel::platform::linux_shell {
namespace {

namespace fs = std::filesystem;

struct Tracker {
  std::shared_ptr<const WebViewHooks> hooks;
  std::string url;
  std::optional<fs::path> reserved;  // the placeholder the hook created for this download
  bool refused = false;              // the hook cancelled it: no report
  bool failed = false;
};

std::string download_url(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, Tracker* tracker) {
  std::optional<fs::path> path;
  if (tracker->hooks->download_requested) {
    path = tracker->hooks->download_requested(tracker->url, fs::path(suggested ? suggested : ""));
  }
  if (!path) {
    tracker->refused = true;
    webkit_download_cancel(download);
    return TRUE;
  }
  tracker->reserved = *path;
  // The hook created this file empty to hold the name; only it may be written over. WebKit
  // deletes an existing destination when overwriting is refused, so never rely on that.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, path->c_str());
  return TRUE;
}

void on_failed(WebKitDownload*, GError*, Tracker* tracker) {
  tracker->failed = true;
}

void remove_placeholder(const Tracker& tracker) {
  if (!tracker.reserved) return;
  std::error_code ignored;  // WebKit may have removed the partial file already
  fs::remove(*tracker.reserved, ignored);
}

// WebKit emits finished after failed too, so this is the one place that reports.
void on_finished(WebKitDownload* download, Tracker* tracker) {
  if (tracker->refused) return;
  if (!tracker->failed) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    const auto length =
        response ? static_cast<std::int64_t>(webkit_uri_response_get_content_length(response)) : 0;
    tracker->failed =
        !transfer_complete(webkit_download_get_received_data_length(download), length);
  }
  if (tracker->failed) remove_placeholder(*tracker);
  if (tracker->hooks->download_finished) {
    tracker->hooks->download_finished(tracker->url, tracker->reserved, !tracker->failed);
  }
}

}  // namespace

bool transfer_complete(std::uint64_t received, std::int64_t content_length) {
  return content_length <= 0 || received >= static_cast<std::uint64_t>(content_length);
}

void track_download(WebKitDownload* download, std::shared_ptr<const WebViewHooks> hooks) {
  auto* tracker = new Tracker{std::move(hooks), download_url(download), std::nullopt, false, false};
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), tracker);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), tracker);
  // The tracker goes with the download object, after its last signal.
  g_signal_connect_data(
      download, "finished", G_CALLBACK(on_finished), tracker,
      [](gpointer data, GClosure*) { delete static_cast<Tracker*>(data); }, GConnectFlags(0));
}

}  // namespace corvel::platform::linux_shell
