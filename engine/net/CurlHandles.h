#pragma once

#include <curl/curl.h>

#include <memory>

namespace engine {

// Owners of libcurl handles.
struct CurlEasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlMultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;

// libcurl's process-wide set-up, done once before the first handle.
void EnsureCurlGlobalInit();

}  // namespace engine
