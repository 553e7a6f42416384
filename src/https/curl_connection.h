// How a libcurl handle of this folder connects, whatever it then does: one
// place for the options both requests and WebSockets take from Options.
#pragma once

#include <curl/curl.h>

#include "https/https.h"

namespace https {

// No signals, the time to connect, keep-alive probes, the peer's
// verification and the proxy.
inline void SetConnectionOptions(CURL* handle, const Options& options) {
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(options.connect_timeout.count()));
  // A peer that vanished without closing (a machine asleep, a dropped link)
  // shows up on a kept-alive connection.
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPINTVL, 10L);
  if (options.verification == Verification::kOff) {
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
  } else if (!options.ca_file.empty()) {
    curl_easy_setopt(handle, CURLOPT_CAINFO, options.ca_file.c_str());
  }
  if (options.proxy == Proxy::kNone) curl_easy_setopt(handle, CURLOPT_PROXY, "");
}

}  // namespace https
