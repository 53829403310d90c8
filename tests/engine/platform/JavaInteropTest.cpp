// Java interop: the desktop's calls fail saying why, handles release their
// objects (also when a call throws), and proxies answer calls by name.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/platform/JavaInterop.h"
#include "tests/harness/ScriptedJavaRuntime.h"

namespace engine::test {
namespace {

TEST(JavaInteropTest, EveryDesktopCallSaysThereIsNoJavaRuntime) {
    NoJavaRuntime java;
    JavaObject none;
    const std::vector<std::function<void()>> calls = {
        [&] { java.CurrentActivity(); },
        [&] { java.NewObject("android.content.Intent", {std::string("x")}); },
        [&] { java.Call(none, "getPackageName", JavaType::String(), {}); },
        [&] {
            java.CallStatic("android.net.Uri", "fromParts", JavaType::Object("android.net.Uri"),
                            {});
        },
    };
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const JavaError& e) {
            EXPECT_NE(std::string(e.what()).find("no Java runtime"), std::string::npos) << e.what();
        }
    }
}

TEST(JavaInteropTest, HandlesReleaseTheirObjectsOnceAlsoWhileAnErrorUnwinds) {
    ScriptedJavaRuntime java;
    java.SetText("getPackageName", "org.example.app");
    java.FailAt("startActivity");
    try {
        JavaObject activity = java.CurrentActivity();
        EXPECT_EQ(java.CallText(activity, "getPackageName", {}), "org.example.app");
        JavaObject uri = java.CallStaticObject(
            "android.net.Uri", "fromParts", "android.net.Uri",
            {std::string("package"), std::string("x"), JavaNull{"java.lang.String"}});
        JavaObject intent = java.NewObject("android.content.Intent", {&uri});
        EXPECT_EQ(java.LiveObjects(), 3u);
        java.Call(activity, "startActivity", JavaType::Void(), {&intent});
        ADD_FAILURE() << "startActivity did not fail";
    } catch (const JavaError& e) {
        EXPECT_NE(std::string(e.what()).find("startActivity(android.content.Intent#3)"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(java.LiveObjects(), 0u);
    EXPECT_EQ(java.ReleasedObjects(), 3u);
    EXPECT_EQ(java.Calls()[2],
              "android.net.Uri.fromParts(\"package\", \"x\", (java.lang.String) null)");

    // Moving hands the object on; an early release empties the handle.
    JavaObject a = java.CurrentActivity();
    JavaObject b = std::move(a);
    EXPECT_FALSE(a);
    ASSERT_TRUE(b);
    b.Release();
    EXPECT_FALSE(b);
    EXPECT_EQ(java.ReleasedObjects(), 4u);
    EXPECT_THROW(java.Call(b, "toString", JavaType::String(), {}), JavaError);
}

TEST(JavaInteropTest, AHandleThatOutlivesItsInteropLetsGoQuietly) {
    JavaObject kept;
    {
        ScriptedJavaRuntime java;
        kept = java.CurrentActivity();
    }
    EXPECT_TRUE(kept);
    kept.Release();
    EXPECT_FALSE(kept);
}

TEST(JavaInteropTest, TypedCallsFailWhenTheCallGivesNothing) {
    ScriptedJavaRuntime java;
    JavaObject activity = java.CurrentActivity();
    // The double gives "" for texts it was not told: a text all the same.
    EXPECT_EQ(java.CallText(activity, "getPackageName", {}), "");
    struct VoidCalls : ScriptedJavaRuntime {
        JavaValue Call(const JavaObject&, std::string_view, const JavaType&,
                       const JavaArgs&) override {
            return std::monostate{};
        }
    } nothing;
    JavaObject other = nothing.CurrentActivity();
    EXPECT_THROW(nothing.CallText(other, "getPackageName", {}), JavaError);
    EXPECT_THROW(nothing.CallObject(other, "getIntent", "android.content.Intent", {}), JavaError);
}

TEST(JavaInteropTest, AProxyRunsItsMethodsByName) {
    struct Proxy : JavaProxy {
        std::vector<std::string> got;
        Proxy() : JavaProxy("org.example.Listener") {
            Define("onEvent", [this](const std::vector<std::string>& args) { got = args; });
        }
    } proxy;
    EXPECT_TRUE(proxy.Implements("onEvent"));
    EXPECT_TRUE(proxy.Invoke("onEvent", {"a", "b"}));
    EXPECT_EQ(proxy.got, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(proxy.Invoke("onOther", {}));
    EXPECT_EQ(proxy.javaInterface(), "org.example.Listener");
}

}  // namespace
}  // namespace engine::test
