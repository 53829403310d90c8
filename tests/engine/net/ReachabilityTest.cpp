/*
 * Checks that a forced mode decides the reported reachability and that detection gives one of its
 * two possible answers. The forced cases use an object of their own, the detecting one goes
 * through an engine service.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/net/Reachability.h"

namespace engine::test {
namespace {

struct ModeCase {
    ReachabilityMode mode;
    NetworkReachability expected;
};

// Any mode but ForceOnline reads as ForceOffline, so a case with another mode would need a name
// here.
const char* ModeName(const ModeCase& c) {
    return c.mode == ReachabilityMode::ForceOnline ? "ForceOnline" : "ForceOffline";
}

// Test labels show the case by name, not its bytes.
void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << ModeName(c);
}

class ReachabilityForcedTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ReachabilityForcedTest, ForcedModesAnswerAccordingly) {
    // Starts in Detect, so the forced answer can only come from SetMode.
    Reachability reachability(ReachabilityMode::Detect);
    reachability.SetMode(GetParam().mode);
    EXPECT_EQ(reachability.mode(), GetParam().mode);
    EXPECT_EQ(reachability.Status(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ReachabilityForcedTest,
    ::testing::Values(ModeCase{ReachabilityMode::ForceOnline,
                               NetworkReachability::ReachableViaLocalAreaNetwork},
                      ModeCase{ReachabilityMode::ForceOffline, NetworkReachability::NotReachable}),
    [](const auto& info) { return std::string(ModeName(info.param)); });

TEST(ReachabilityTest, DetectAnswersFromTheInterfaces) {
    Engine engine(EngineConfig{});
    engine.AddService(std::make_unique<Reachability>());
    const NetworkReachability status = reachability().Status();
    // Both answers pass, as the machine running the test may have no network.
    EXPECT_TRUE(status == NetworkReachability::NotReachable ||
                status == NetworkReachability::ReachableViaLocalAreaNetwork);
}

}  // namespace
}  // namespace engine::test
