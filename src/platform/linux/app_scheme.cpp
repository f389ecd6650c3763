/*
 * Serves the embedded assets to WebKit under the app scheme: each request is mapped to an asset
 * path and answered with 404, 416, 206 or 200, with the body streamed straight from the asset's
 * bytes without copying. A Holder rides along as the free data of those bytes and, once they are
 * released, either lets the owned string go or hands the served view back through release. The
 * handler keeps only a pointer to the assets, so they must outlive the web context.
 */
#include "platform/linux/app_scheme.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "platform/http_range.hpp"

namespace wimbler::linux_platform {
namespace {

// Answers with a status and an empty text body; extra, when given, passes to the response together
// with its ownership.
void finish_status(WebKitURISchemeRequest* request, int status, const char* reason,
                   SoupMessageHeaders* extra = nullptr) {
  static const char kBody[] = "";
  GInputStream* stream = g_memory_input_stream_new_from_data(kBody, 0, nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, 0);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  if (extra) webkit_uri_scheme_response_set_http_headers(response, extra);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// What an answer's bytes need until WebKit has read them.
struct Holder {
  const EmbeddedAssets* assets;
  std::shared_ptr<const std::string> owned;
  std::string_view served;
};

void answered(gpointer data) {
  auto* holder = static_cast<Holder*>(data);
  // Owned content lives as long as the shared pointer, which goes with the holder; borrowed
  // content is handed back to the assets with the very view that was served.
  if (!holder->owned) holder->assets->release(holder->served);
  delete holder;
}

void handle(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto& assets = *static_cast<const EmbeddedAssets*>(user_data);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const std::string prefix = std::string(kAppOrigin) + "/";
  // A URI outside the app origin, or one whose path does not percent-decode, is not served.
  if (uri.compare(0, prefix.size(), prefix) != 0) {
    finish_status(request, 404, "Not Found");
    return;
  }
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  char* decoded = raw_path ? g_uri_unescape_string(raw_path, nullptr) : nullptr;
  if (!decoded) {
    finish_status(request, 404, "Not Found");
    return;
  }
  std::string path = decoded;
  g_free(decoded);
  // The root maps to the index page.
  if (path.empty() || path == "/") path = "/index.html";

  const auto asset = assets.find(path);
  if (!asset) {
    finish_status(request, 404, "Not Found");
    return;
  }
  const std::uint64_t size = asset->bytes.size();
  SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* range_header =
      request_headers ? soup_message_headers_get_one(request_headers, "Range") : nullptr;
  const platform::RangeAnswer range =
      range_header ? platform::parse_range(range_header, size) : platform::RangeAnswer{};

  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", asset->mime.c_str());
  soup_message_headers_replace(headers, "Accept-Ranges", "bytes");
  soup_message_headers_replace(headers, "Cache-Control", "no-cache");
  if (range.kind == platform::RangeKind::Unsatisfiable) {
    soup_message_headers_replace(headers, "Content-Range",
                                 platform::content_range(range, size).c_str());
    finish_status(request, 416, "Range Not Satisfiable", headers);  // takes the headers
    return;
  }
  std::uint64_t first = 0;
  std::uint64_t length = size;
  int status = 200;
  const char* reason = "OK";
  if (range.kind == platform::RangeKind::Partial) {
    first = range.range.first;
    length = range.range.length();
    status = 206;
    reason = "Partial Content";
    soup_message_headers_replace(headers, "Content-Range",
                                 platform::content_range(range, size).c_str());
  }
  // Set before HEAD zeroes length, so a HEAD answer reports the size a GET would send while
  // carrying no bytes.
  soup_message_headers_replace(headers, "Content-Length", std::to_string(length).c_str());

  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && g_strcmp0(method, "HEAD") == 0) length = 0;
  auto* holder = new Holder{&assets, asset->owned, asset->bytes.substr(first, length)};
  // The bytes point into the asset rather than copying it; answered runs with the holder when the
  // last reference goes, and the stream still holds one after the unref below.
  GBytes* bytes = g_bytes_new_with_free_func(asset->bytes.data() + first, length, &answered, holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response, asset->mime.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const EmbeddedAssets& assets) {
  // No destroy notify is given, so the context never frees the assets; the const_cast only fits
  // GLib's untyped user data, and handle reads through a const reference.
  webkit_web_context_register_uri_scheme(context, kAppScheme, &handle,
                                         const_cast<EmbeddedAssets*>(&assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure and CORS-enabled let pages on the scheme count as secure contexts and take part in
  // cross-origin requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace wimbler::linux_platform
