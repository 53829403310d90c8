// Java interop: the desktop's calls fail saying why, handles release their
// objects (also when a call fails), and proxies answer calls by name.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/platform/JavaInterop.h"
#include "tests/harness/ScriptedJavaRuntime.h"

namespace engine::test {
namespace {

TEST(JavaInteropTest, EveryDesktopCallSaysThereIsNoJavaRuntime) {
    // Every call here has to come back as a Result holding an error, the instance calls on an
    // empty handle included. That differs from the scripted double, which throws std::logic_error
    // for a released handle.
    NoJavaRuntime java;
    JavaObject none;
    struct Case {
        std::function<std::optional<Error>()> call;
        const char* text;
    };
    // Each call returns a Result of a different type, so this reduces them to one type the table
    // can hold. Success becomes nullopt, which then fails ASSERT_TRUE(error) below.
    auto errorOf = [](const auto& result) -> std::optional<Error> {
        if (result)
            return std::nullopt;
        return result.error();
    };
    const Case cases[] = {
        {[&] { return errorOf(java.CurrentActivity()); }, "cannot get the current activity"},
        {[&] { return errorOf(java.NewObject("android.content.Intent", {std::string("x")})); },
         "cannot create a android.content.Intent"},
        {[&] { return errorOf(java.Call(none, "getPackageName", JavaType::String(), {})); },
         "cannot call .getPackageName"},
        {[&] {
             return errorOf(java.CallStatic("android.net.Uri", "fromParts",
                                            JavaType::Object("android.net.Uri"), {}));
         },
         "cannot call android.net.Uri.fromParts"},
        {[&] { return errorOf(java.CallText(none, "getPackageName", {})); },
         "cannot call .getPackageName"},
    };
    for (const Case& c : cases) {
        const std::optional<Error> error = c.call();
        ASSERT_TRUE(error) << c.text;
        EXPECT_EQ(error->kind, ErrorKind::Unsupported) << error->Text();
        // The whole text is compared, so the prefix and the call's own part are both fixed. The
        // empty handle puts nothing before the dot, hence "cannot call .getPackageName", while a
        // static call has its class name there.
        EXPECT_EQ(error->Text(),
                  std::string("there is no Java runtime on this platform: ") + c.text);
    }
}

TEST(JavaInteropTest, HandlesReleaseTheirObjectsOnceAlsoWhenACallFails) {
    ScriptedJavaRuntime java;
    java.SetText("getPackageName", "org.example.app");
    // The failure is set up by method name before any call, so the handles made first are live
    // when startActivity fails.
    java.FailAt("startActivity");
    {
        Result<JavaObject> activity = java.CurrentActivity();
        ASSERT_TRUE(activity);
        const Result<std::string> name = java.CallText(*activity, "getPackageName", {});
        ASSERT_TRUE(name);
        EXPECT_EQ(*name, "org.example.app");
        // JavaNull carries a class name because a bare null has no type; the recorded call below
        // shows it as "(java.lang.String) null".
        Result<JavaObject> uri = java.CallStaticObject(
            "android.net.Uri", "fromParts", "android.net.Uri",
            {std::string("package"), std::string("x"), JavaNull{"java.lang.String"}});
        ASSERT_TRUE(uri);
        // An object argument is passed as a pointer to its handle, which keeps ownership: uri
        // still counts among the live objects afterwards.
        Result<JavaObject> intent = java.NewObject("android.content.Intent", {&*uri});
        ASSERT_TRUE(intent);
        // Activity, uri and intent make three; the package name came back as plain text and holds
        // no object.
        EXPECT_EQ(java.LiveObjects(), 3u);
        const Result<JavaValue> started =
            java.Call(*activity, "startActivity", JavaType::Void(), {&*intent});
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().kind, ErrorKind::Refused);
        // An object argument is written as its class and id. The intent was the third object
        // handed out, after the activity and the uri, hence #3.
        EXPECT_EQ(started.error().Text(),
                  "Java exception in startActivity(android.content.Intent#3)");
    }
    // The three handles went out of scope with the block. The failed call neither leaked its
    // argument nor released it a second time, or one of these two counts would be off.
    EXPECT_EQ(java.LiveObjects(), 0u);
    EXPECT_EQ(java.ReleasedObjects(), 3u);
    // Index 2 is the third call made, after CurrentActivity and getPackageName.
    EXPECT_EQ(java.Calls()[2],
              "android.net.Uri.fromParts(\"package\", \"x\", (java.lang.String) null)");

    // Moving hands the object on; an early release empties the handle.
    JavaObject a = java.CurrentActivity().value();
    JavaObject b = std::move(a);
    EXPECT_FALSE(a);
    ASSERT_TRUE(b);
    b.Release();
    EXPECT_FALSE(b);
    // Three releases from the block above and one from b make 4; releasing through b must not be
    // counted again for a, which the move emptied.
    EXPECT_EQ(java.ReleasedObjects(), 4u);
    // Calling through a released handle is a bug of the caller.
    EXPECT_THROW((void)java.Call(b, "toString", JavaType::String(), {}), std::logic_error);
}

TEST(JavaInteropTest, AHandleThatOutlivesItsInteropLetsGoQuietly) {
    JavaObject kept;
    {
        ScriptedJavaRuntime java;
        // The runtime is destroyed at the end of this block while kept still refers to one of its
        // objects.
        kept = java.CurrentActivity().value();
    }
    // The handle still reads as full, since losing the runtime does not empty it. Release then has
    // to clear it without reaching into the destroyed runtime.
    EXPECT_TRUE(kept);
    kept.Release();
    EXPECT_FALSE(kept);
}

TEST(JavaInteropTest, TypedCallsFailWhenTheCallGivesNothing) {
    ScriptedJavaRuntime java;
    JavaObject activity = java.CurrentActivity().value();
    // The double gives "" for texts it was not told: a text all the same.
    const Result<std::string> empty = java.CallText(activity, "getPackageName", {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "");
    // Answers every call with monostate, the value of a void method. The typed calls are not
    // overridden, so they get this value and must turn it into an error themselves.
    struct VoidCalls : ScriptedJavaRuntime {
        Result<JavaValue> Call(const JavaObject&, std::string_view, const JavaType&,
                               const JavaArgs&) override {
            return JavaValue(std::monostate{});
        }
        Result<JavaValue> CallStatic(std::string_view, std::string_view, const JavaType&,
                                     const JavaArgs&) override {
            return JavaValue(std::monostate{});
        }
    } nothing;
    JavaObject other = nothing.CurrentActivity().value();
    struct Case {
        Result<void> outcome;
        const char* text;
    };
    // Drops the value and keeps the error, so that text and object results fit in one table of
    // Result<void>.
    auto outcomeOf = [](const auto& result) -> Result<void> {
        if (result)
            return Ok();
        return result.error();
    };
    const Case cases[] = {
        {outcomeOf(nothing.CallText(other, "getPackageName", {})),
         "getPackageName returned no text"},
        {outcomeOf(nothing.CallObject(other, "getIntent", "android.content.Intent", {})),
         "getIntent returned no android.content.Intent"},
        {outcomeOf(nothing.CallStaticObject("android.net.Uri", "parse", "android.net.Uri", {})),
         "android.net.Uri.parse returned no android.net.Uri"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.outcome.ok()) << c.text;
        // BadData, not Refused: the call itself went through, but what it gave back is not of the
        // type asked for.
        EXPECT_EQ(c.outcome.error().kind, ErrorKind::BadData) << c.text;
        EXPECT_EQ(c.outcome.error().Text(), c.text);
    }
}

#ifndef NDEBUG
// A handle under the id 0 would read as empty and never be released.
TEST(JavaInteropDeathTest, AnObjectAdoptedUnderTheIdZeroAborts) {
    // Adopt is called from a subclass, whose public method lets the test hand it the id 0.
    struct ZeroIds : ScriptedJavaRuntime {
        JavaObject Zero() { return Adopt(0, "android.app.Activity"); }
    } java;
    // The statement runs in a child process, so the abort does not end the test program. The
    // pattern leaves the line number open, so edits to JavaInterop.cpp do not break it.
    EXPECT_DEATH(java.Zero(),
                 "JavaInterop.cpp:[0-9]+: assertion failed: a Java object was adopted");
}
#endif

TEST(JavaInteropTest, AProxyRunsItsMethodsByName) {
    struct Proxy : JavaProxy {
        std::vector<std::string> got;
        Proxy() : JavaProxy("org.example.Listener") {
            // The handler captures this, so the proxy must stay at its address for as long as it
            // can be invoked.
            Define("onEvent", [this](const std::vector<std::string>& args) { got = args; });
        }
    } proxy;
    EXPECT_TRUE(proxy.Implements("onEvent"));
    EXPECT_TRUE(proxy.Invoke("onEvent", {"a", "b"}));
    EXPECT_EQ(proxy.got, (std::vector<std::string>{"a", "b"}));
    // A name without a handler is reported by the return value and does not throw; the permission
    // bridge's test of a callback without the event depends on such a proxy.
    EXPECT_FALSE(proxy.Invoke("onOther", {}));
    EXPECT_EQ(proxy.javaInterface(), "org.example.Listener");
}

}  // namespace
}  // namespace engine::test
