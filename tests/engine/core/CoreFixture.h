/*
 * Gives each test a fresh engine over its own temporary asset folder. Tests write scene files,
 * load them through the scene manager, then advance frames by hand.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Engine.h"

namespace engine::test {

// A bare engine on the virtual clock with a private folder of scene files.
class CoreFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id separates parallel test processes and the counter separates tests within
        // one: process 12 gets 12-0, then 12-1.
        dir_ = std::filesystem::temp_directory_path() /
               ("core-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        std::filesystem::create_directories(dir_);
        EngineConfig config;
        config.clock = ClockMode::Virtual;
        config.fixedStep = 0.1;
        std::filesystem::create_directories(dir_ / "scenes");
        config.assets = AssetSource::Open(dir_.string()).value();
        config.buildList = {"First", "Second"};
        engine_ = std::make_unique<Engine>(config);
        sink_ = std::make_shared<MemoryLogSink>();
        engine_->log().AddSink(sink_);
    }
    void TearDown() override {
        // Engine teardown still runs component hooks, so it comes while the folder and a derived
        // fixture's members exist.
        engine_.reset();
        std::filesystem::remove_all(dir_);
    }

    void WriteScene(const std::string& name, const std::string& json) {
        // The temporary stream closes with this statement, so the text is flushed before a later
        // load reads it.
        std::ofstream(dir_ / "scenes" / (name + ".json")) << json;
    }
    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i)
            engine_->RunFrame();
    }
    SceneManager& scenes() { return engine_->scenes(); }

    std::filesystem::path dir_;
    std::unique_ptr<Engine> engine_;
    std::shared_ptr<MemoryLogSink> sink_;
    static inline int counter_ = 0;
};

}  // namespace engine::test
