/*
 * Maps transfer failures to the engine's error kinds and gives the main thread's request object
 * its progress and its end. The destructor goes through Release, so dropping a request and
 * releasing it by hand take the same path: cancel if it still runs, discard the state, mark the
 * request done.
 */
#include "engine/net/HttpRequest.h"

#include <algorithm>

#include "engine/net/HttpTransferState.h"
#include "engine/net/HttpWorker.h"

namespace engine {

HttpRequest::HttpRequest(Token, std::string url, std::string targetPath,
                         std::shared_ptr<HttpTransferState> state, std::weak_ptr<HttpWorker> worker)
    : url_(std::move(url)),
      targetPath_(std::move(targetPath)),
      state_(std::move(state)),
      worker_(std::move(worker)) {}

ErrorKind ErrorKindOf(HttpFailure failure) {
    switch (failure) {
        case HttpFailure::Status:
        case HttpFailure::Transfer:
            return ErrorKind::Network;
        case HttpFailure::Inconsistent:
            return ErrorKind::BadData;
        case HttpFailure::LocalFile:
            return ErrorKind::Io;
        case HttpFailure::NoSpace:
            return ErrorKind::TooLarge;
        case HttpFailure::None:
        case HttpFailure::Refused:
        case HttpFailure::Released:
            break;
    }
    return ErrorKind::Refused;
}

HttpRequest::~HttpRequest() {
    Release();
}

float HttpRequest::progress() const {
    if (done_ && !error_)
        return 1.0f;
    // A total of 0 stands for an unknown length, and it must not be divided by.
    if (total_ == 0)
        return 0.0f;
    return static_cast<float>(std::min(1.0, static_cast<double>(received_) / total_));
}

void HttpRequest::Release() {
    if (released_)
        return;
    released_ = true;
    if (auto worker = worker_.lock()) {
        if (!done_)
            worker->Cancel(*state_);
        // A finished download that was not yet moved into place is dropped
        // with the state: its staging file goes.
        worker->Discard(*state_);
    } else {
        // With the worker gone nobody is left to take the discard, so the staging file is dropped
        // here.
        state_->staged.reset();
    }
    if (!done_) {
        done_ = true;
        error_ =
            Error{ErrorKind::Refused, "request for " + url_ + " was released before it finished"};
        failure_ = HttpFailure::Released;
    }
    // Swapping with an empty vector gives the memory back, which clear() alone would not.
    std::vector<uint8_t>().swap(bytes_);
}

}  // namespace engine
