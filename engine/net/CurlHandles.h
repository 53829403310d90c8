#pragma once

#include <curl/curl.h>

#include <memory>

#include "engine/core/Result.h"

namespace engine {

// Owners of libcurl handles.
struct CurlEasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlMultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

struct CurlSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;

// libcurl's process-wide set-up, done once before the first handle; an
// Unsupported error when libcurl cannot be set up.
Result<void> EnsureCurlGlobalInit();

}  // namespace engine
