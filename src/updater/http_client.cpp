/*
 * Performs one bounded HTTPS GET per call with libcurl and collects the body in memory. The
 * constructor runs curl's global initialisation once per process. When extra certificates are
 * configured, it also builds a CA bundle from the system bundle's text followed by those PEMs,
 * which get hands to each request. Each get creates its own easy handle and header list and
 * streams chunks through write_body into the response via a Sink. It turns size overruns,
 * transport errors, non-2xx statuses and length mismatches into failure texts.
 */
#include "updater/http_client.hpp"

#include <curl/curl.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace corvel::updater {
namespace {

using platform::fail;
using platform::Result;

void ensure_curl() {
  static std::once_flag once;
  // call_once makes the global init run a single time, however many HttpClient objects are built
  // on whatever threads.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// The CA bundle libcurl was built to use, read as text; empty when it has none or it is unreadable.
std::string system_ca_bundle() {
  // A throwaway handle is used only to ask libcurl for its CA path. If that file cannot be opened,
  // the stream read yields an empty string.
  Easy easy(curl_easy_init());
  char* path = nullptr;
  if (!easy || curl_easy_getinfo(easy.get(), CURLINFO_CAINFO, &path) != CURLE_OK || !path)
    return {};
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Per-request state reached by write_body through CURLOPT_WRITEDATA. It points into get's locals,
// so it is valid only during curl_easy_perform.
struct Sink {
  CURL* easy;
  std::vector<std::uint8_t>* body;
  std::size_t limit;
  const std::function<void(std::span<const std::uint8_t>)>* on_piece;
  bool reserved = false;
  bool over_limit = false;
};

// Appends a chunk; reserves the announced length once so the body is never copied by growth.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  // The length is looked up on the first chunk. A missing length (-1) or one above the cap skips
  // the reservation.
  if (!sink->reserved) {
    sink->reserved = true;
    curl_off_t length = -1;
    curl_easy_getinfo(sink->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0 && static_cast<std::uint64_t>(length) <= sink->limit)
      sink->body->reserve(static_cast<std::size_t>(length));
  }
  // Compared as remaining room rather than size plus n, so the sum cannot overflow, and body never
  // exceeds limit. For example, with limit 1024 and 1000 bytes stored, a 30-byte chunk fails
  // because 30 > 24.
  if (n > sink->limit - sink->body->size()) {
    sink->over_limit = true;
    return 0;  // aborts the transfer
  }
  sink->body->insert(sink->body->end(), data, data + n);
  // The span points into body, so on_piece must not keep it: a later insert can reallocate the
  // vector.
  if (*sink->on_piece) (*sink->on_piece)(std::span(sink->body->data() + sink->body->size() - n, n));
  return n;
}

}  // namespace

HttpClient::HttpClient(HttpOptions options) : options_(std::move(options)) {
  ensure_curl();
  // Without extra PEMs, ca_bundle_ stays empty and libcurl's default store applies. With them, the
  // system file is read once here, not on every request.
  if (!options_.extra_ca_pem.empty())
    ca_bundle_ = system_ca_bundle() + "\n" + options_.extra_ca_pem + "\n";
}

Result<HttpResponse> HttpClient::get(
    const std::string& url, BodyKind kind,
    const std::function<void(std::span<const std::uint8_t>)>& on_piece) const {
  const bool manifest = kind == BodyKind::Manifest;
  const std::size_t limit = manifest ? options_.manifest_limit : options_.package_limit;
  Easy easy(curl_easy_init());
  if (!easy) return fail("HTTP client: cannot create a request");
  HeaderList headers(curl_slist_append(
      nullptr, manifest ? "Accept: application/json" : "Accept: application/octet-stream"));

  HttpResponse response;
  // sink and error stay on this frame through curl_easy_perform, because curl keeps pointers to
  // both.
  Sink sink{easy.get(), &response.body, limit, &on_piece};
  char error[CURL_ERROR_SIZE] = {};
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_USERAGENT, options_.user_agent.c_str());
  // Restricting both the first request and redirects to https makes a redirect to http fail
  // instead of downgrading.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for DNS time-outs
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(options_.connect_timeout.count()));
  // A transfer below 1 byte/s for stall_timeout seconds is aborted. No limit is set on the total
  // time.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.stall_timeout.count()));
  // curl refuses up front when the announced size is over the cap. write_body enforces the cap
  // when no size is announced.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  if (!ca_bundle_.empty()) {
    // CURL_BLOB_NOCOPY makes curl read ca_bundle_'s bytes in place, so they must stay unchanged
    // while the request runs.
    curl_blob blob{const_cast<char*>(ca_bundle_.data()), ca_bundle_.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
  }

  const CURLcode rc = curl_easy_perform(h);
  const std::string where = "GET " + url + ": ";
  // Checked before rc because an abort from write_body surfaces as a curl write error, which would
  // otherwise be reported as a transport failure.
  if (sink.over_limit || rc == CURLE_FILESIZE_EXCEEDED)
    return fail(where + "the response is larger than " + std::to_string(limit) + " bytes");
  if (rc != CURLE_OK) return fail(where + (error[0] ? std::string(error) : curl_easy_strerror(rc)));
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  if (response.status < 200 || response.status > 299)
    return fail(where + "HTTP status " + std::to_string(response.status));
  curl_off_t length = -1;
  curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  // Catches a body that ends short of, or runs past, the announced length; with no Content-Length
  // (-1) the check is skipped. For example, 5000 announced and 4096 received fails.
  if (length >= 0 && static_cast<std::uint64_t>(length) != response.body.size())
    return fail(where + "the body is " + std::to_string(response.body.size()) +
                " bytes, not the announced " + std::to_string(length));
  return response;
}

}  // namespace corvel::updater
