#include "platform/linux/gio/GioSupport.h"

#include "platform/linux/gio/GioNetFs.h"
#include "runtime/Resumer.h"
#include "runtime/Wait.h"

#include <atomic>

namespace corvane::platform {

namespace {

constexpr std::int32_t kMounted = 0;
constexpr std::int32_t kAlreadyMounted = 17;
constexpr std::int32_t kAuthentication = 80;
constexpr std::int32_t kCancelled = 89;
constexpr std::int32_t kUserCancelled = -128;
constexpr int kDefaultSmbPort = 445;

std::atomic<std::uint64_t> nextRequestId{1};

// Overwrites a password before its memory is given back.
void wipe(std::string& secret) {
    volatile char* bytes = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i)
        bytes[i] = 0;
    secret.clear();
}

// One mount under way; lives until GIO reports its end.
struct Attempt {
    runtime::Scheduler& scheduler;
    PasswordDialog& dialog;
    bool allowUI;
    // The share was mounted as a guest: a silent mount takes the anonymous access GVfs offers.
    bool guest = false;
    std::string server;
    std::string share;
    gio::Ref<GMountOperation> operation{g_mount_operation_new()};
    gio::Ref<GCancellable> cancellable{g_cancellable_new()};
    std::unique_ptr<gio::Deadline> deadline;
    int asks = 0;
    bool userCancelled = false;
    bool finished = false;
    std::optional<std::uint64_t> openRequest;

    Attempt(runtime::Scheduler& s, PasswordDialog& d, bool ui) : scheduler(s), dialog(d), allowUI(ui) {}

    void answer(std::optional<PasswordAnswer> reply) {
        if (finished)
            return;
        openRequest.reset();
        if (!reply) {
            userCancelled = true;
            g_mount_operation_reply(operation.get(), G_MOUNT_OPERATION_ABORTED);
            return;
        }
        if (reply->guest) {
            g_mount_operation_set_anonymous(operation.get(), TRUE);
        } else {
            g_mount_operation_set_anonymous(operation.get(), FALSE);
            g_mount_operation_set_username(operation.get(), reply->user.c_str());
            g_mount_operation_set_domain(operation.get(), reply->domain.c_str());
            g_mount_operation_set_password(operation.get(), reply->password.c_str());
            // "Remember" keeps it for good: GVfs writes it to the login keyring.
            g_mount_operation_set_password_save(operation.get(), reply->remember ? G_PASSWORD_SAVE_PERMANENTLY
                                                                                 : G_PASSWORD_SAVE_NEVER);
        }
        wipe(reply->password);
        deadline->rearm();
        g_mount_operation_reply(operation.get(), G_MOUNT_OPERATION_HANDLED);
    }

    static void onAskPassword(GMountOperation* op, const char* /*message*/, const char* defaultUser,
                              const char* defaultDomain, GAskPasswordFlags flags, gpointer data) {
        auto* self = static_cast<std::shared_ptr<Attempt>*>(data)->get();
        ++self->asks;
        if (!self->allowUI) {
            // GVfs asks for a URL without a user too; only once: a second request means the server
            // turned the guest away.
            if (self->guest && self->asks == 1 && (flags & G_ASK_PASSWORD_ANONYMOUS_SUPPORTED)) {
                g_mount_operation_set_anonymous(op, TRUE);
                g_mount_operation_reply(op, G_MOUNT_OPERATION_HANDLED);
                return;
            }
            g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
            return;
        }
        // The class's own handler would answer "unhandled" from an idle before our dialog can.
        g_signal_stop_emission_by_name(op, "ask-password");
        self->deadline->disarm();
        PasswordRequest request;
        request.id = nextRequestId++;
        request.server = self->server;
        request.share = self->share;
        request.user = defaultUser ? defaultUser : "";
        request.domain = defaultDomain ? defaultDomain : "";
        request.anonymousAllowed = (flags & G_ASK_PASSWORD_ANONYMOUS_SUPPORTED) != 0;
        request.savingSupported = (flags & G_ASK_PASSWORD_SAVING_SUPPORTED) != 0;
        // GVfs asks again, in the same words, when the last password was refused.
        request.previousAttemptFailed = self->asks > 1;
        self->openRequest = request.id;
        std::weak_ptr<Attempt> weak = *static_cast<std::shared_ptr<Attempt>*>(data);
        self->dialog.ask(request, [weak](std::optional<PasswordAnswer> reply) {
            if (auto attempt = weak.lock())
                attempt->answer(std::move(reply));
            else if (reply)
                wipe(reply->password);
        });
    }

    // GVfs gave up on the operation (the mount ended on its side): the dialog has nothing left to do.
    static void onAborted(GMountOperation*, gpointer data) {
        auto* self = static_cast<std::shared_ptr<Attempt>*>(data)->get();
        self->closeDialog();
    }

    void closeDialog() {
        if (openRequest)
            dialog.dismiss(*openRequest);
        openRequest.reset();
    }
};

struct ParsedUrl {
    std::string host;
    int port = kDefaultSmbPort;
    std::string share;
};

ParsedUrl parse(const std::string& url) {
    ParsedUrl out;
    GError* raw = nullptr;
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, &raw);
    gio::Error error(raw);
    if (!uri)
        return out;
    if (const char* host = g_uri_get_host(uri))
        out.host = host;
    if (g_uri_get_port(uri) > 0)
        out.port = g_uri_get_port(uri);
    std::string path = g_uri_get_path(uri);
    while (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    out.share = path.substr(0, path.find('/'));
    g_uri_unref(uri);
    return out;
}

// Whether something accepts a TCP connection on the server's SMB port within the bound.
runtime::Task<bool> serverAnswers(runtime::Scheduler* scheduler, std::string host, int port,
                                  runtime::Duration bound) {
    if (host.empty())
        co_return false;
    gio::Ref<GSocketClient> client(g_socket_client_new());
    gio::Ref<GCancellable> cancellable(g_cancellable_new());
    gio::Deadline deadline(*scheduler, cancellable.get(), bound);
    auto start = [&](runtime::Resumer<bool> resumer) {
        auto* box = new runtime::Resumer<bool>(std::move(resumer));
        g_socket_client_connect_to_host_async(
            client.get(), host.c_str(), guint16(port), cancellable.get(),
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<runtime::Resumer<bool>> box(static_cast<runtime::Resumer<bool>*>(data));
                GError* raw = nullptr;
                gio::Ref<GSocketConnection> connection(
                    g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(source), result, &raw));
                gio::Error error(raw);
                box->resume(connection != nullptr);
            },
            box);
    };
    bool answered = co_await runtime::withResumer<bool>(start);
    co_return answered;
}

} // namespace

GioNetFs::GioNetFs(runtime::Scheduler& scheduler, PasswordDialog& dialog, Bounds bounds)
    : scheduler_(scheduler), dialog_(dialog), bounds_(bounds) {}

runtime::Task<MountReply> GioNetFs::mountURL(Url url, std::optional<Url> /*mountDirectory*/,
                                             MountOptionDictionary openOptions,
                                             MountOptionDictionary /*mountOptions*/) {
    bool allowUI = false;
    if (auto it = openOptions.find("UIOption"); it != openOptions.end())
        if (auto* text = std::get_if<std::string>(&it->second))
            allowUI = *text == "AllowUI";
    // Every GIO object of the mount lives on the main thread, where GLib's main context runs.
    co_await runtime::hopTo(scheduler_.mainExecutor());

    ParsedUrl parsed = parse(url.absoluteString());
    auto attempt = std::make_shared<Attempt>(scheduler_, dialog_, allowUI);
    attempt->server = parsed.host;
    attempt->share = parsed.share;
    attempt->guest = mountsAsGuest(url);
    attempt->deadline = std::make_unique<gio::Deadline>(
        scheduler_, attempt->cancellable.get(), allowUI ? bounds_.interactiveMount : bounds_.silentMount);
    // The signal handlers hold the attempt through a box that the operation frees with itself.
    auto* box = new std::shared_ptr<Attempt>(attempt);
    g_signal_connect_data(
        attempt->operation.get(), "ask-password", G_CALLBACK(&Attempt::onAskPassword), box,
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Attempt>*>(data); },
        GConnectFlags(0));
    g_signal_connect(attempt->operation.get(), "aborted", G_CALLBACK(&Attempt::onAborted), box);

    gio::Ref<GFile> file(g_file_new_for_uri(url.absoluteString().c_str()));
    struct Outcome {
        bool ok = false;
        bool ioError = false;
        int code = 0;
        std::string message;
    };
    auto start = [&](runtime::Resumer<Outcome> resumer) {
        auto* resume = new runtime::Resumer<Outcome>(std::move(resumer));
        g_file_mount_enclosing_volume(
            file.get(), G_MOUNT_MOUNT_NONE, attempt->operation.get(), attempt->cancellable.get(),
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<runtime::Resumer<Outcome>> resume(
                    static_cast<runtime::Resumer<Outcome>*>(data));
                GError* raw = nullptr;
                Outcome outcome;
                outcome.ok = g_file_mount_enclosing_volume_finish(G_FILE(source), result, &raw);
                gio::Error error(raw);
                if (error) {
                    outcome.ioError = error->domain == G_IO_ERROR;
                    outcome.code = error->code;
                    outcome.message = error->message ? error->message : "";
                }
                resume->resume(outcome);
            },
            resume);
    };
    Outcome outcome = co_await runtime::withResumer<Outcome>(start);
    attempt->finished = true;
    attempt->deadline->disarm();
    attempt->closeDialog();
    // The operation outlives this call only in GIO's hands: the handlers must not reach the attempt.
    g_signal_handlers_disconnect_by_data(attempt->operation.get(), box);

    if (outcome.ok)
        co_return MountReply{kMounted, {}};
    if (!outcome.ioError)
        co_return MountReply{kGioStatusBase + G_IO_ERROR_FAILED, outcome.message};
    switch (outcome.code) {
    case G_IO_ERROR_ALREADY_MOUNTED:
        co_return MountReply{kAlreadyMounted, outcome.message};
    case G_IO_ERROR_CANCELLED:
        co_return MountReply{kCancelled, outcome.message};
    case G_IO_ERROR_FAILED_HANDLED:
        if (attempt->userCancelled)
            co_return MountReply{kUserCancelled, outcome.message};
        // With a user name in the URL GVfs asks before it has reached the server: a refused request
        // means a missing password only when the server is there to want one. A guest has none to miss.
        if (!allowUI && attempt->asks > 0 && !attempt->guest &&
            co_await serverAnswers(&scheduler_, parsed.host, parsed.port, bounds_.serverProbe))
            co_return MountReply{kAuthentication, outcome.message};
        break;
    default:
        break;
    }
    co_return MountReply{kGioStatusBase + outcome.code, outcome.message};
}

} // namespace corvane::platform
