#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "engine/net/HttpClient.h"
#include "tests/engine/net/LoopbackServer.h"
#include "tests/engine/net/TempFolder.h"
#include "tests/harness/ErrorText.h"

namespace engine::test {

// A loopback server, a data folder with "staging" and "targets" folders, and
// a client. The client goes first, so the server sees its connections close.
class HttpTestFixture : public ::testing::Test {
  protected:
    static constexpr std::chrono::seconds kLimit{10};

    HttpSettings Settings() const {
        HttpSettings s;
        s.stagingDir = staging;
        return s;
    }

    // Waits for real I/O, bounded.
    bool Finish(const std::shared_ptr<HttpRequest>& request) {
        return client->WaitUntilDone(*request, kLimit);
    }
    template <class Condition>
    bool PollUntil(const HttpRequest& request, Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        while (true) {
            client->PollNow();
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            client->WaitUntilDone(request, std::chrono::milliseconds(5));
        }
    }
    std::string FileUrl(const std::string& path) const { return "file://" + path; }

    TempFolder folder;
    std::string staging = folder.MakeFolder("staging");
    std::string targets = folder.MakeFolder("targets");
    LoopbackServer server;
    std::unique_ptr<HttpClient> client = ValueOrThrow(HttpClient::Create(Settings()));
};

}  // namespace engine::test
