// The permission rules: which kinds ask, which documents may be granted, and
// the remembered answers' file.
#include "services/site_permissions.h"

#include <gtest/gtest.h>

#include <string>

namespace marlo::services {
namespace {

using Kind = PermissionKind;
using Action = PermissionAction;

constexpr std::string_view kProduct = "https://www.talvorenix.com";

web::Url start() { return *web::parseUrl("https://www.talvorenix.com/?app=influencer"); }

TEST(SitePermissionsTest, OnlyTheProductsTopLevelDocumentsHaveAnOrigin) {
    const struct {
        std::string address;
        std::optional<std::string> origin;
    } cases[] = {
        {"https://www.talvorenix.com/?app=influencer", "https://www.talvorenix.com"},
        {"https://www.talvorenix.com/posts/1#x", "https://www.talvorenix.com"},
        {"https://WWW.talvorenix.com:443/", "https://www.talvorenix.com"},
        {"https://www.talvorenix.com:8443/", std::nullopt},
        {"http://www.talvorenix.com/", std::nullopt},
        {"https://talvorenix.com/", std::nullopt},
        {"https://evil.example/", std::nullopt},
        {"https://www.talvorenix.com.evil.example/", std::nullopt},
        {"marlo-offline://page/", std::nullopt},
        {"about:blank", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(productPermissionOrigin(c.address, start()), c.origin) << c.address;
}

TEST(SitePermissionsTest, DecidesByKindDocumentAndAnswer) {
    PermissionAnswers answers;
    answers.remember(kProduct, Kind::Camera, true);
    answers.remember(kProduct, Kind::Geolocation, false);
    const std::optional<std::string> product{std::string(kProduct)};
    const struct {
        std::optional<std::string> origin;
        Kind kind;
        Action action;
    } cases[] = {
        {product, Kind::Camera, Action::Allow},
        {product, Kind::Geolocation, Action::Deny},
        {product, Kind::Microphone, Action::Ask},
        {product, Kind::CameraAndMicrophone, Action::Ask},
        {product, Kind::ClipboardRead, Action::Ask},
        {product, Kind::Notifications, Action::Deny},
        {product, Kind::DisplayCapture, Action::Deny},
        {product, Kind::MediaKeySystem, Action::Deny},
        {product, Kind::StorageAccess, Action::Deny},
        {product, Kind::Other, Action::Deny},
        {product, Kind::PointerLock, Action::Allow},
        // Device names follow an allowed camera or microphone.
        {product, Kind::DeviceInfo, Action::Allow},
        {std::string("https://other.example"), Kind::DeviceInfo, Action::Deny},
        // Not a product document: nothing, whatever was remembered.
        {std::nullopt, Kind::Camera, Action::Deny},
        {std::nullopt, Kind::PointerLock, Action::Deny},
        {std::nullopt, Kind::Microphone, Action::Deny},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(permissionDecision(c.origin, c.kind, answers), c.action)
            << c.origin.value_or("(none)") << " " << permissionKindName(c.kind);
    }
}

TEST(SitePermissionsTest, QueriesNameTheKindsTheUserIsAskedAbout) {
    EXPECT_EQ(permissionKindOfQuery("camera"), Kind::Camera);
    EXPECT_EQ(permissionKindOfQuery("microphone"), Kind::Microphone);
    EXPECT_EQ(permissionKindOfQuery("geolocation"), Kind::Geolocation);
    EXPECT_EQ(permissionKindOfQuery("notifications"), Kind::Notifications);
    EXPECT_EQ(permissionKindOfQuery("clipboard-read"), Kind::ClipboardRead);
    for (const char* other : {"", "Camera", "camera-microphone", "push", "midi", "persistent-storage"})
        EXPECT_EQ(permissionKindOfQuery(other), std::nullopt) << other;
}

TEST(SitePermissionsTest, TheFileKeepsEveryAnswer) {
    PermissionAnswers answers;
    answers.remember(kProduct, Kind::Camera, true);
    answers.remember(kProduct, Kind::ClipboardRead, false);
    answers.remember("https://app.talvorenix.com:8443", Kind::CameraAndMicrophone, true);
    answers.remember(kProduct, Kind::Camera, false);  // a new answer replaces the old one
    answers.remember(kProduct, Kind::Notifications, true);  // never asked, never remembered
    const std::string text = answers.serialize();
    EXPECT_EQ(text,
              "{\n"
              "  \"answers\": [\n"
              "    {\n"
              "      \"allow\": false,\n"
              "      \"kind\": \"clipboard-read\",\n"
              "      \"origin\": \"https://www.talvorenix.com\"\n"
              "    },\n"
              "    {\n"
              "      \"allow\": true,\n"
              "      \"kind\": \"camera-microphone\",\n"
              "      \"origin\": \"https://app.talvorenix.com:8443\"\n"
              "    },\n"
              "    {\n"
              "      \"allow\": false,\n"
              "      \"kind\": \"camera\",\n"
              "      \"origin\": \"https://www.talvorenix.com\"\n"
              "    }\n"
              "  ],\n"
              "  \"version\": 1\n"
              "}\n");
    const PermissionAnswers read = PermissionAnswers::parse(text);
    EXPECT_EQ(read.serialize(), text);
    EXPECT_EQ(read.answer(kProduct, Kind::Camera), false);
    EXPECT_EQ(read.answer("https://app.talvorenix.com:8443", Kind::CameraAndMicrophone), true);
    EXPECT_EQ(read.answer(kProduct, Kind::Microphone), std::nullopt);
}

TEST(SitePermissionsTest, BadContentIsIgnored) {
    const std::string good = R"({"origin": "https://www.talvorenix.com", "kind": "camera", "allow": true})";
    const struct {
        std::string text;
        std::size_t kept;
    } cases[] = {
        {R"({"version": 1, "answers": [)" + good + "]}", 1},
        // The whole file ignored.
        {"", 0},
        {"not json", 0},
        {"[]", 0},
        {R"({"version": 2, "answers": [)" + good + "]}", 0},
        {R"({"version": "1", "answers": [)" + good + "]}", 0},
        {R"({"version": 1, "answers": {}})", 0},
        {R"({"answers": [)" + good + "]}", 0},
        {R"({"version": 1, "answers": [)" + good + "]", 0},
        // Bad entries ignored alone.
        {R"({"version": 1, "answers": [1, "x", null, )" + good + "]}", 1},
        {R"({"version": 1, "answers": [{"origin": "https://a.example", "kind": "camera", "allow": "yes"}]})", 0},
        {R"({"version": 1, "answers": [{"origin": "https://a.example", "kind": "notifications", "allow": true}]})", 0},
        {R"({"version": 1, "answers": [{"origin": "https://a.example", "kind": "camera"}]})", 0},
        {R"({"version": 1, "answers": [{"origin": "https://a.example", "kind": "camera", "allow": true, "x": 1}]})", 0},
        {R"({"version": 1, "answers": [{"origin": "http://a.example", "kind": "camera", "allow": true}]})", 0},
        {R"({"version": 1, "answers": [{"origin": "https://a.example/", "kind": "camera", "allow": true}]})", 0},
        {R"({"version": 1, "answers": [{"origin": "https://A.example", "kind": "camera", "allow": true}]})", 0},
        {R"({"version": 1, "answers": [{"origin": "https://a.example", "kind": "camera", "allow": true}, )"
         R"({"origin": "https://a.example", "kind": "camera", "allow": false}]})", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(PermissionAnswers::parse(c.text).size(), c.kept) << c.text;
    // The later of two answers for the same origin and kind holds.
    EXPECT_EQ(PermissionAnswers::parse(cases[std::size(cases) - 1].text).answer("https://a.example", Kind::Camera),
              false);
    // Too large: ignored, whatever it holds.
    std::string large = R"({"version": 1, "answers": [)" + good + "]}";
    large += std::string(PermissionAnswers::kMaxFileBytes, ' ');
    EXPECT_EQ(PermissionAnswers::parse(large).size(), 0u);
}

TEST(SitePermissionsTest, KeepsABoundedNumberOfAnswers) {
    PermissionAnswers answers;
    for (std::size_t i = 0; i < PermissionAnswers::kMaxAnswers + 10; ++i)
        answers.remember("https://h" + std::to_string(i) + ".example", Kind::Camera, true);
    EXPECT_EQ(answers.size(), PermissionAnswers::kMaxAnswers);
    EXPECT_EQ(answers.answer("https://h0.example", Kind::Camera), std::nullopt);  // the oldest went first
    EXPECT_EQ(answers.answer("https://h265.example", Kind::Camera), true);
}

}  // namespace
}  // namespace marlo::services
