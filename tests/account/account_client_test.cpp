#include "account/account_client.hpp"
#include "account/service_url.hpp"
#include "profiles/build_label.hpp"
#include "profiles/profile_error.hpp"

#include "account_test_support.hpp"
#include "profiles/profile_samples.hpp"
#include "support/fake_http_transport.hpp"
#include "support/manual_clock.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace tessaron;
using namespace tessaron::testing;
using namespace std::chrono_literals;

namespace {

using Kind = TessaronAccountErrorKind;
using Client = TessaronAccountClient;
using Header = QPair<QByteArray, QByteArray>;

const QUuid installation("{0f8fad5b-d9cb-469f-a165-70867728950e}");
const QUuid profile("{7c9e6679-7425-40de-944b-e07fc1f90ae7}");
const QByteArray accountJson =
    R"({"id":"acct-1","email":"ann@example.com","createdAt":"2026-03-05T14:30:00Z"})";
const QByteArray sessionJson = R"({"sessionToken":"tok-2","account":)" + accountJson + "}";
const QByteArray envelopeJson = R"({"profile":)" + bytesOf(tlsProfileObject()) + "}";
const QByteArray trustedLinkJson =
    R"({"url":"https://accounts.example/v1/sub/)" + QByteArray(43, 'A') +
    R"(","deviceName":"Windows / Android","createdAt":"2026-03-05T14:30:00Z"})";

class AccountClientTest : public ::testing::Test {
protected:
    explicit AccountClientTest(QUrl baseURL = QUrl("https://accounts.example:8443/api/?region=eu#top"))
        : client(std::move(baseURL), transportHandle, clock, [this](int status, const QByteArray& body) {
            observed.append({status, body});
        }) {}

    // Sends one request through the pipeline with `mapping` against a scripted reply.
    std::optional<TessaronAccountError> refusal(Client::FailureMapping mapping, int status,
                                                const QByteArray& body) {
        transport.enqueue(status, body);
        return accountErrorOf(client.send("/v1/test", "POST", std::nullopt, std::nullopt, false, mapping));
    }

    std::shared_ptr<FakeHttpTransport> transportHandle = std::make_shared<FakeHttpTransport>();
    FakeHttpTransport& transport = *transportHandle;
    ManualClock clock;
    QList<std::pair<int, QByteArray>> observed;
    Client client;
};

// Holds every request until it is cancelled, as a server that never answers would.
class SilentTransport final : public HttpTransport {
public:
    explicit SilentTransport(Clock& clock)
        : clock_(clock) {}

    QCoro::Task<HttpOutcome> send(HttpRequest, CancellationToken cancellation) override {
        co_await clock_.sleep(24h, cancellation);
        co_return HttpFailure{HttpFailure::Kind::cancelled, {}};
    }

private:
    Clock& clock_;
};

struct MappingCase {
    int status;
    QByteArray body;
    TessaronAccountError expected;
};

} // namespace

TEST(AccountServiceUrlTest, KeepsOnlyTheOriginOfTheBaseURL) {
    const struct {
        const char* base;
        std::optional<QUrl> expected;
    } cases[] = {
        {"https://accounts.example:8443/api?region=eu", QUrl("https://accounts.example:8443/v1/account")},
        {"https://accounts.example/api/#top", QUrl("https://accounts.example/v1/account")},
        {"https://accounts.example/", QUrl("https://accounts.example/v1/account")},
        {"https://accounts.example", QUrl("https://accounts.example/v1/account")},
        {"https://ops@accounts.example", QUrl("https://ops@accounts.example/v1/account")},
        {"accounts.example", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accountServiceURL(QUrl(c.base), "/v1/account"), c.expected) << c.base;
}

TEST_F(AccountClientTest, EveryEndpointSendsItsMethodPathHeadersAndBody) {
    const QByteArray label = clientBuildLabel().toUtf8();
    const auto headers = [&label](bool body, const char* token, bool swap = false) {
        HttpHeaders list;
        if (body)
            list.append(Header("Content-Type", "application/json"));
        list.append(Header("Accept", "application/json"));
        if (token)
            list.append(Header("Authorization", QByteArray("Bearer ") + token));
        list.append(Header("X-Tessaron-Client", label));
        if (swap)
            list.append(Header("X-Tessaron-Device-Swap", "1"));
        return list;
    };
    const QString name = QString::fromUtf8("Ann’s \"Mac\"");
    const struct {
        const char* name;
        std::function<QCoro::Task<>(const Client&)> call;
        QByteArray reply;
        QByteArray method;
        QString path;
        HttpHeaders headers;
        QByteArray body;
    } cases[] = {
        {"providers",
         [](const Client& c) -> QCoro::Task<> { co_await c.fetchProviders(); },
         "{}",
         "GET",
         "/v1/auth/providers",
         headers(false, nullptr),
         {}},
        {"account",
         [](const Client& c) -> QCoro::Task<> { co_await c.fetchAccount("tok-1"); },
         accountJson,
         "GET",
         "/v1/account",
         headers(false, "tok-1"),
         {}},
        {"e-mail start",
         [](const Client& c) -> QCoro::Task<> {
             co_await c.startEmailChallenge("ann@example.com", installation);
         },
         R"({"challengeID":"ch-1","resendAfterSeconds":30})", "POST", "/v1/auth/email/start",
         headers(true, nullptr),
         R"({"email":"ann@example.com","installationID":"0f8fad5b-d9cb-469f-a165-70867728950e"})"},
        {"e-mail verification",
         [name](const Client& c) -> QCoro::Task<> {
             co_await c.verifyEmailCode("ch-1", "123456", installation, name);
         },
         sessionJson, "POST", "/v1/auth/email/verify", headers(true, nullptr),
         R"({"challengeID":"ch-1","code":"123456","installationID":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
         R"("deviceName":"Ann’s \"Mac\"","platform":"macos"})"},
        {"Apple sign-in",
         [](const Client& c) -> QCoro::Task<> {
             co_await c.signInWithApple("id-token", installation, "Mac");
         },
         sessionJson, "POST", "/v1/auth/apple", headers(true, nullptr),
         R"({"identityToken":"id-token","installationID":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
         R"("deviceName":"Mac","platform":"macos"})"},
        {"web sign-in start, Whop",
         [](const Client& c) -> QCoro::Task<> {
             co_await c.startOAuth(TessaronOAuthProvider::whop, installation);
         },
         R"({"authorizeURL":"https://id.example/a","state":"s"})", "POST", "/v1/auth/oauth/start",
         headers(true, nullptr),
         R"({"provider":"whop","installationID":"0f8fad5b-d9cb-469f-a165-70867728950e"})"},
        {"web sign-in start, Google",
         [](const Client& c) -> QCoro::Task<> {
             co_await c.startOAuth(TessaronOAuthProvider::google, installation);
         },
         R"({"authorizeURL":"https://id.example/a","state":"s"})", "POST", "/v1/auth/oauth/start",
         headers(true, nullptr),
         R"({"provider":"google","installationID":"0f8fad5b-d9cb-469f-a165-70867728950e"})"},
        {"web sign-in exchange",
         [](const Client& c) -> QCoro::Task<> {
             co_await c.exchangeOAuthCode("cb-code", installation, "Mac");
         },
         sessionJson, "POST", "/v1/auth/oauth/exchange", headers(true, nullptr),
         R"({"code":"cb-code","installationID":"0f8fad5b-d9cb-469f-a165-70867728950e","deviceName":"Mac",)"
         R"("platform":"macos"})"},
        {"logout",
         [](const Client& c) -> QCoro::Task<> { co_await c.logout("tok-1"); },
         {},
         "POST",
         "/v1/auth/logout",
         headers(false, "tok-1"),
         {}},
        {"account deletion",
         [](const Client& c) -> QCoro::Task<> { co_await c.deleteAccount("tok-1"); },
         {},
         "DELETE",
         "/v1/account",
         headers(false, "tok-1"),
         {}},
        {"account profile",
         [](const Client& c) -> QCoro::Task<> {
             co_await c.fetchProfile("tok-1", "grant-7", installation, "Mac", false);
         },
         envelopeJson, "POST", "/v1/account/profile", headers(true, "tok-1"),
         R"({"grantID":"grant-7","installationID":"0f8fad5b-d9cb-469f-a165-70867728950e","deviceName":"Mac"})"},
        {"account profile after a device switch",
         [](const Client& c) -> QCoro::Task<> {
             co_await c.fetchProfile("tok-1", "grant-7", installation, "Mac", true);
         },
         envelopeJson, "POST", "/v1/account/profile", headers(true, "tok-1", true),
         R"({"grantID":"grant-7","installationID":"0f8fad5b-d9cb-469f-a165-70867728950e","deviceName":"Mac"})"},
        {"profile link",
         [](const Client& c) -> QCoro::Task<> { co_await c.linkProfile("tok-1", profile, installation); },
         accountJson, "POST", "/v1/account/link", headers(true, "tok-1"),
         R"({"profileID":"7c9e6679-7425-40de-944b-e07fc1f90ae7",)"
         R"("installationID":"0f8fad5b-d9cb-469f-a165-70867728950e"})"},
        {"subscription-link creation",
         [](const Client& c) -> QCoro::Task<> {
             co_await c.createSubscriptionLink("tok-1", "Windows / Android");
         },
         trustedLinkJson, "POST", "/v1/account/subscription-link", headers(true, "tok-1"),
         R"({"deviceName":"Windows / Android"})"},
        {"subscription-link status",
         [](const Client& c) -> QCoro::Task<> { co_await c.fetchSubscriptionLinkStatus("tok-1"); },
         R"({"active":false})",
         "GET",
         "/v1/account/subscription-link",
         headers(false, "tok-1"),
         {}},
        {"subscription-link deletion",
         [](const Client& c) -> QCoro::Task<> { co_await c.deleteSubscriptionLink("tok-1"); },
         {},
         "DELETE",
         "/v1/account/subscription-link",
         headers(false, "tok-1"),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transport.enqueue(200, c.reply);
        ASSERT_NO_THROW(runTask(c.call(client)));
        const auto& request = transport.requests().last();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.url, QUrl("https://accounts.example:8443" + c.path));
        EXPECT_EQ(request.headers, c.headers);
        EXPECT_EQ(request.body, c.body);
    }
}

TEST_F(AccountClientTest, EveryRequestIsBoundedAndRefusesRedirects) {
    transport.enqueue(204);
    ASSERT_NO_THROW(runTask(client.logout("tok-1")));
    const auto& request = transport.requests().last();
    EXPECT_EQ(request.timeout, 15s);
    EXPECT_EQ(request.maxBodyBytes, 131'072);
    EXPECT_EQ(request.overflow, HttpRequest::Overflow::fail);
    EXPECT_FALSE(request.followRedirects);
    EXPECT_EQ(clock.pendingCount(), 0u) << "the deadline of a finished request is left behind";
}

TEST_F(AccountClientTest, CommonMapping) {
    const MappingCase cases[] = {
        {401, R"({"error":"invalid_code"})", TessaronAccountError(Kind::unauthorized)},
        {404, {}, TessaronAccountError(Kind::unavailable)},
        {429, {}, TessaronAccountError(Kind::rateLimited)},
        {403, R"({"error":"not_your_grant"})", TessaronAccountError::server(403)},
        {409, R"({"error":"device_slot_taken","slot":"computer"})", TessaronAccountError::server(409)},
        {302, {}, TessaronAccountError::server(302)},
        {500, "<html>", TessaronAccountError::server(500)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(&Client::mapCommonFailure, c.status, c.body), c.expected)
            << c.status << c.body.data();
}

TEST_F(AccountClientTest, EmailStartMapping) {
    const MappingCase cases[] = {
        {400, R"({"error":"invalid_email"})", TessaronAccountError(Kind::invalidEmail)},
        {400, R"({"error":""})", TessaronAccountError::server(400)},
        {400, "not json", TessaronAccountError::server(400)},
        {400, R"(["invalid_email"])", TessaronAccountError::server(400)},
        {401, {}, TessaronAccountError(Kind::unauthorized)},
        {503, {}, TessaronAccountError::server(503)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(&Client::mapEmailStartFailure, c.status, c.body), c.expected)
            << c.status << c.body.data();
}

TEST_F(AccountClientTest, EmailVerificationMapping) {
    const MappingCase cases[] = {
        {401, R"({"error":"invalid_code"})", TessaronAccountError::invalidCode(0)},
        {401, R"({"error":"invalid_code","attemptsLeft":"2"})", TessaronAccountError::invalidCode(0)},
        {401, R"({"error":"invalid_code","attemptsLeft":2})", TessaronAccountError::invalidCode(2)},
        {401, R"({"error":"invalid_code","attemptsLeft":1.5})", TessaronAccountError::invalidCode(0)},
        {401, R"({"error":"Invalid_Code","attemptsLeft":2})", TessaronAccountError(Kind::unauthorized)},
        {401, {}, TessaronAccountError(Kind::unauthorized)},
        {410, "gone", TessaronAccountError(Kind::challengeExpired)},
        {400, R"({"error":"invalid_code"})", TessaronAccountError::server(400)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(&Client::mapEmailVerificationFailure, c.status, c.body), c.expected)
            << c.status << c.body.data();
}

TEST_F(AccountClientTest, AppleSignInMapping) {
    const MappingCase cases[] = {
        {400, R"({"error":"email_required"})", TessaronAccountError(Kind::emailRequired)},
        {400, R"({"error":"provider_conflict"})", TessaronAccountError::server(400)},
        {409, R"({"error":"provider_conflict"})", TessaronAccountError(Kind::providerConflict)},
        {409, R"({"error":"email_required"})", TessaronAccountError::server(409)},
        {401, {}, TessaronAccountError(Kind::unauthorized)},
        {500, {}, TessaronAccountError::server(500)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(&Client::mapAppleSignInFailure, c.status, c.body), c.expected)
            << c.status << c.body.data();
}

TEST_F(AccountClientTest, ProfileMapping) {
    const MappingCase cases[] = {
        {409, R"({"error":"device_slot_taken","slot":"computer","deviceName":"Office Mac"})",
         TessaronAccountError::deviceSlot(
             TessaronDeviceSlotError::Taken{TessaronDeviceSlot::computer, "Office Mac"})},
        {409, R"({"error":"device_slot_locked","slot":"phone"})",
         TessaronAccountError::deviceSlot(
             TessaronDeviceSlotError::Locked{TessaronDeviceSlot::phone, std::nullopt})},
        {409, R"({"error":"device_limit"})", TessaronAccountError::server(409)},
        {403, R"({"error":"grant_not_active"})", TessaronAccountError(Kind::grantNotActive)},
        {403, R"({"error":"no_access"})", TessaronAccountError::server(403)},
        {401, {}, TessaronAccountError(Kind::unauthorized)},
        {502, {}, TessaronAccountError::server(502)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(&Client::mapProfileFailure, c.status, c.body), c.expected)
            << c.status << c.body.data();
}

TEST_F(AccountClientTest, ProfileLinkMapping) {
    const MappingCase cases[] = {
        {403, R"({"error":"not_your_grant"})", TessaronAccountError(Kind::notYourGrant)},
        {403, R"({"error":"grant_not_active"})", TessaronAccountError::server(403)},
        {401, {}, TessaronAccountError(Kind::unauthorized)},
        {409, R"({"error":"device_slot_taken"})", TessaronAccountError::server(409)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(&Client::mapLinkFailure, c.status, c.body), c.expected)
            << c.status << c.body.data();
}

TEST_F(AccountClientTest, SubscriptionLinkMapping) {
    const MappingCase cases[] = {
        {403, R"({"error":"no_access"})", TessaronAccountError(Kind::noAccess)},
        {403, {}, TessaronAccountError::server(403)},
        {409, R"({"error":"device_limit"})", TessaronAccountError(Kind::deviceLimit)},
        {409, R"({"error":"device_slot_taken","slot":"computer"})", TessaronAccountError::server(409)},
        {401, {}, TessaronAccountError(Kind::unauthorized)},
        {500, {}, TessaronAccountError::server(500)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(&Client::mapSubscriptionLinkFailure, c.status, c.body), c.expected)
            << c.status << c.body.data();
}

TEST_F(AccountClientTest, EndpointsUseTheirOwnMapping) {
    const struct {
        const char* name;
        std::function<QCoro::Task<>(const Client&)> call;
        int status;
        QByteArray body;
        TessaronAccountError expected;
    } cases[] = {
        {"e-mail start",
         [](const Client& c) -> QCoro::Task<> { co_await c.startEmailChallenge("a@b", installation); }, 400,
         R"({"error":"invalid_email"})", TessaronAccountError(Kind::invalidEmail)},
        {"e-mail verification",
         [](const Client& c) -> QCoro::Task<> { co_await c.verifyEmailCode("ch", "1", installation, "Mac"); },
         401, R"({"error":"invalid_code","attemptsLeft":2})", TessaronAccountError::invalidCode(2)},
        {"Apple sign-in",
         [](const Client& c) -> QCoro::Task<> { co_await c.signInWithApple("t", installation, "Mac"); }, 409,
         R"({"error":"provider_conflict"})", TessaronAccountError(Kind::providerConflict)},
        {"web sign-in exchange",
         [](const Client& c) -> QCoro::Task<> { co_await c.exchangeOAuthCode("x", installation, "Mac"); },
         409, R"({"error":"provider_conflict"})", TessaronAccountError::server(409)},
        {"account profile",
         [](const Client& c) -> QCoro::Task<> {
             co_await c.fetchProfile("t", "g", installation, "Mac", false);
         },
         409, R"({"error":"device_slot_locked","slot":"computer"})",
         TessaronAccountError::deviceSlot(
             TessaronDeviceSlotError::Locked{TessaronDeviceSlot::computer, std::nullopt})},
        {"profile link",
         [](const Client& c) -> QCoro::Task<> { co_await c.linkProfile("t", profile, installation); }, 403,
         R"({"error":"not_your_grant"})", TessaronAccountError(Kind::notYourGrant)},
        {"subscription-link creation",
         [](const Client& c) -> QCoro::Task<> {
             co_await c.createSubscriptionLink("t", "Windows / Android");
         },
         409, R"({"error":"device_limit"})", TessaronAccountError(Kind::deviceLimit)},
        {"logout",
         [](const Client& c) -> QCoro::Task<> { co_await c.logout("t"); },
         401,
         {},
         TessaronAccountError(Kind::unauthorized)},
        {"account", [](const Client& c) -> QCoro::Task<> { co_await c.fetchAccount("t"); }, 403,
         R"({"error":"grant_not_active"})", TessaronAccountError::server(403)},
    };
    for (const auto& c : cases) {
        transport.enqueue(c.status, c.body);
        EXPECT_EQ(accountErrorOf(c.call(client)), c.expected) << c.name;
    }
}

TEST_F(AccountClientTest, TheGateSeesEveryReplyUnderTheCapBeforeTheCallerDoes) {
    transport.enqueue(200, accountJson);
    EXPECT_NO_THROW(runTask(client.fetchAccount("t")));
    transport.enqueue(426, R"({"error":"invalid_code"})");
    EXPECT_EQ(accountErrorOf(client.verifyEmailCode("c", "1", installation, "Mac")),
              TessaronAccountError(Kind::upgradeRequired));
    transport.enqueue(302, {}, {{"Location", "https://elsewhere.example/"}});
    EXPECT_EQ(accountErrorOf(client.fetchAccount("t")), TessaronAccountError::server(302));
    transport.enqueue(200, QByteArray(131'073, ' '));
    EXPECT_EQ(accountErrorOf(client.fetchAccount("t")), TessaronAccountError::network("response too large"));

    const QList<std::pair<int, QByteArray>> expected{
        {200, accountJson}, {426, R"({"error":"invalid_code"})"}, {302, {}}};
    EXPECT_EQ(observed, expected);
}

TEST_F(AccountClientTest, AReplyOfExactlyTheCapIsAccepted) {
    const QByteArray body = R"({"active":false,"pad":")" + QByteArray(131'072 - 25, 'x') + "\"}";
    ASSERT_EQ(body.size(), 131'072);
    transport.enqueue(200, body);
    EXPECT_NO_THROW(runTask(client.fetchSubscriptionLinkStatus("t")));
}

TEST_F(AccountClientTest, RepliesThatDoNotDecodeAreUnreadable) {
    const auto unreadable = TessaronAccountError::network("unreadable response");
    transport.enqueue(204);
    EXPECT_EQ(accountErrorOf(client.fetchAccount("t")), unreadable);
    transport.enqueue(200,
                      R"({"url":"https://accounts.example/x","deviceName":"d","createdAt":"2026-03-05"})");
    EXPECT_EQ(accountErrorOf(client.createSubscriptionLink("t", "d")), unreadable);
    transport.enqueue(200, "[]");
    EXPECT_EQ(accountErrorOf(client.fetchProviders()), unreadable);
    // An operation that ignores the reply does not read it.
    transport.enqueue(204);
    EXPECT_NO_THROW(runTask(client.logout("t")));
    transport.enqueue(200, "<html>");
    EXPECT_NO_THROW(runTask(client.deleteSubscriptionLink("t")));
}

TEST_F(AccountClientTest, AProfileThatFailsValidationKeepsItsOwnError) {
    transport.enqueue(200, envelopeJson);
    const auto accepted = runTask(client.fetchProfile("t", "g", installation, "Mac", false));
    EXPECT_EQ(accepted.profile.id, QUuid(tlsID));

    transport.enqueue(200, R"({"profile":)" + bytesOf(with(tlsProfileObject(), "port", 0)) + "}");
    EXPECT_THROW(runTask(client.fetchProfile("t", "g", installation, "Mac", false)), TessaronProfileError);

    transport.enqueue(200, R"({"grant":"g"})");
    EXPECT_EQ(accountErrorOf(client.fetchProfile("t", "g", installation, "Mac", false)),
              TessaronAccountError::network("unreadable response"));
}

TEST_F(AccountClientTest, TransportFailuresAreNetworkErrorsButCancellationIsNot) {
    transport.enqueue(HttpFailure{HttpFailure::Kind::timedOut, {}});
    EXPECT_EQ(accountErrorOf(client.fetchProviders()), TessaronAccountError::network("transport"));
    transport.enqueue(HttpFailure{HttpFailure::Kind::transport, "TLS handshake failed"});
    EXPECT_EQ(accountErrorOf(client.fetchProviders()), TessaronAccountError::network("transport"));

    CancellationSource cancel;
    cancel.cancel();
    const auto sentBefore = transport.requests().size();
    EXPECT_THROW(runTask(client.fetchProviders(cancel.token())), CancellationError);
    EXPECT_EQ(transport.requests().size(), sentBefore) << "a cancelled caller's request was sent";
    EXPECT_TRUE(observed.isEmpty());
}

TEST_F(AccountClientTest, ABaseURLThatFormsNoRequestURLSendsNothing) {
    const Client broken(QUrl("accounts.example"), transportHandle, clock, {});
    EXPECT_EQ(accountErrorOf(broken.fetchProviders()), TessaronAccountError::network("invalid request URL"));
    EXPECT_TRUE(transport.requests().isEmpty());
}

TEST_F(AccountClientTest, OnlyTrustedSubscriptionLinksAreReturned) {
    transport.enqueue(200, trustedLinkJson);
    const auto link = runTask(client.createSubscriptionLink("t", "Windows / Android"));
    EXPECT_EQ(link.url.path(), "/v1/sub/" + QString(43, u'A'));

    QByteArray elsewhere = trustedLinkJson;
    elsewhere.replace("accounts.example", "accounts.example.evil");
    transport.enqueue(200, elsewhere);
    EXPECT_EQ(accountErrorOf(client.createSubscriptionLink("t", "Windows / Android")),
              TessaronAccountError::network("untrusted subscription URL"));

    const Client hostless(QUrl("https:"), transportHandle, clock, {});
    transport.enqueue(200, trustedLinkJson);
    EXPECT_EQ(accountErrorOf(hostless.createSubscriptionLink("t", "Windows / Android")),
              TessaronAccountError::network("untrusted subscription URL"));
}

TEST(AccountClientDeadlineTest, TheWholeExchangeEndsAfter15Seconds) {
    ManualClock clock;
    const Client client(QUrl("https://accounts.example"), std::make_shared<SilentTransport>(clock), clock,
                        {});

    auto stalled = client.fetchProviders();
    clock.advance(14'999ms);
    EXPECT_FALSE(stalled.isReady());
    clock.advance(1ms);
    ASSERT_TRUE(stalled.isReady());
    EXPECT_EQ(accountErrorOf(std::move(stalled)), TessaronAccountError::network("transport"));

    CancellationSource cancel;
    auto cancelled = client.fetchProviders(cancel.token());
    clock.advance(1s);
    cancel.cancel();
    clock.runDue();
    EXPECT_THROW(runTask(std::move(cancelled)), CancellationError);
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST(SubscriptionLinkTrustTest, AcceptsOnlyTokenLinksOnTheServiceHost) {
    const QString token(43, u'a');
    const struct {
        QString url;
        bool trusted;
    } cases[] = {
        {"https://accounts.example/v1/sub/" + token, true},
        {"HTTPS://ACCOUNTS.EXAMPLE/v1/sub/" + token, true},
        {"https://accounts.example:8443/v1/sub/" + token, true},
        {"https://accounts.example/v1/sub/" + QString(21, u'A') + "-_" + QString(20, u'9'), true},
        {"https://accounts.example/v1/sub/%61" + QString(42, u'a'), true},
        {"http://accounts.example/v1/sub/" + token, false},
        {"https://eu.accounts.example/v1/sub/" + token, false},
        {"https://other.example/v1/sub/" + token, false},
        {"https://user@accounts.example/v1/sub/" + token, false},
        {"https://user:secret@accounts.example/v1/sub/" + token, false},
        {"https://@accounts.example/v1/sub/" + token, false},
        {"https://accounts.example/v1/sub/" + token + "?", false},
        {"https://accounts.example/v1/sub/" + token + "#", false},
        {"https://accounts.example/v1/sub/" + token + "?format=clash", false},
        {"https://accounts.example/v1/sub/" + QString(42, u'a'), false},
        {"https://accounts.example/v1/sub/" + QString(44, u'a'), false},
        {"https://accounts.example/v1/sub/" + QString(42, u'a') + "+", false},
        {"https://accounts.example/v1/sub/" + QString(42, u'a') + "=", false},
        {"https://accounts.example/v1/sub/" + QString(41, u'a') + "%2Fa", false},
        {"https://accounts.example/v1/sub/" + QString(42, u'a') + "/", false},
        {"https://accounts.example/v1/sub/" + QString(42, u'a') + "%C3%A9", false},
        {"https://accounts.example/V1/Sub/" + token, false},
        {"https://accounts.example/v2/sub/" + token, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Client::isTrustedSubscriptionURL(QUrl(c.url), "Accounts.Example"), c.trusted)
            << c.url.toStdString();
    EXPECT_FALSE(Client::isTrustedSubscriptionURL(QUrl("https://accounts.example/v1/sub/" + token), ""));
}

TEST(AccountClientDefaultTest, ExistsOnlyForAnHttpsBaseURL) {
    const auto infoWith = [](const char* baseURL) {
        return BundleInfo({{QStringLiteral("TessaronPairingBaseURL"), QString::fromUtf8(baseURL)}}, {});
    };
    EXPECT_FALSE(Client::makeDefault(BundleInfo({}, {})));
    EXPECT_FALSE(Client::makeDefault(infoWith("http://accounts.example")));
    const auto client = Client::makeDefault(infoWith(" https://accounts.example/api\n"));
    ASSERT_TRUE(client);
    EXPECT_EQ(client->baseURL(), QUrl("https://accounts.example/api"));
}
