// The notifier against a notification server of the test's own, on a thread and main context
// of its own, so show() can block the calling thread the way it does in the program.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "bus_helpers.hpp"
#include "platform/linux/dbus_notifier.hpp"

namespace corvel::testing {
namespace {

using namespace std::chrono_literals;

// One Notify call as the server parsed it: the eight arguments in their D-Bus order, with the
// desktop-entry hint as the only hint kept, so tests can check both what the notifier sends and
// what it leaves at defaults.
struct Received {
  std::string app_name;
  guint32 replaces_id = 0;
  std::string app_icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::string desktop_entry;
  int expire_timeout = 0;
};

// Serves the notifications name from a thread and main context of its own, so a show() that blocks
// the test thread still gets its answer; the constructor returns only after that thread has
// connected, registered and tried to take the name, and the destructor stops the loop and joins.
class NotificationServer {
 public:
  struct Options {
    std::vector<std::string> capabilities = {"body"};
    // Unanswered calls are held in unanswered_ until the server stops, then failed with a D-Bus
    // error.
    bool answer = true;  // false: Notify calls are never answered
  };

  // The thread sets started_ under mutex_ whether or not connecting worked, so this wait always
  // ends; on failure owned() is simply false.
  explicit NotificationServer(Options options) : options_(std::move(options)) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_; });
  }
  ~NotificationServer() {
    // The server thread holds context_ while its loop runs, so the quit is queued there and runs
    // on that thread rather than here.
    g_main_context_invoke(
        context_,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    // run() returns only after failing parked calls and dropping its connection, so nothing of the
    // server outlives the join.
    thread_.join();
  }

  // owned_ is written before started_ is published under mutex_, so after the constructor's wait
  // this read sees the final value.
  bool owned() const { return owned_; }
  // Returns a copy under the lock because on_call appends from the server thread.
  std::vector<Received> received() {
    std::scoped_lock lock(mutex_);
    return received_;
  }

 private:
  void run() {
    context_ = g_main_context_new();
    // Pushed before registering, so GDBus delivers on_call on this thread's context instead of the
    // default one the test thread uses.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    ConnectionPtr connection = connect_session();
    unsigned registration = 0;
    if (connection) {
      static const char kXml[] = R"(<node><interface name="org.freedesktop.Notifications">
        <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/>
          <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
          <arg type="as" direction="in"/><arg type="a{sv}" direction="in"/>
          <arg type="i" direction="in"/><arg type="u" direction="out"/></method>
        <method name="GetCapabilities"><arg type="as" direction="out"/></method>
        </interface></node>)";
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
      static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
      // this is the user data with no free function; the object is unregistered below before the
      // server goes away.
      registration =
          g_dbus_connection_register_object(connection.get(), "/org/freedesktop/Notifications",
                                            info->interfaces[0], &vtable, this, nullptr, nullptr);
      g_dbus_node_info_unref(info);
      // The name is taken only after the object exists, so no caller can reach the name without
      // the object being there.
      owned_ = own_name(connection.get(), "org.freedesktop.Notifications");
    }
    {
      std::scoped_lock lock(mutex_);
      started_ = true;
      changed_.notify_all();
    }
    g_main_loop_run(loop_);
    // Any caller still waiting on a parked Notify gets an error reply instead of nothing.
    for (auto* invocation : unanswered_) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.example.Gone", "server stopped");
    }
    if (connection) {
      g_dbus_connection_unregister_object(connection.get(), registration);
      // Flushes so the error replies leave before the connection is dropped.
      g_dbus_connection_flush_sync(connection.get(), nullptr, nullptr);
    }
    connection.reset();
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  // GDBus checks calls against the XML, so only the two declared methods with their exact
  // signatures arrive; anything not GetCapabilities is Notify.
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<NotificationServer*>(data);
    if (std::string(method) == "GetCapabilities") {
      std::vector<const char*> list;
      for (const auto& c : self->options_.capabilities) list.push_back(c.c_str());
      // The strv copies the strings; "(@as)" wraps the array in the one-element tuple of
      // out-arguments.
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@as)", g_variant_new_strv(list.data(),
                                                                static_cast<gssize>(list.size()))));
      return;
    }
    Received got;
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    // The &s strings borrow from parameters; the actions iterator and the hints dictionary are new
    // and freed below.
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &got.replaces_id, &icon, &summary,
                  &body, &actions, &hints, &got.expire_timeout);
    got.app_name = app;
    got.app_icon = icon;
    got.summary = summary;
    got.body = body;
    const char* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action)) got.actions.emplace_back(action);
    g_variant_iter_free(actions);
    const char* entry = nullptr;
    if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) got.desktop_entry = entry;
    g_variant_unref(hints);
    std::scoped_lock lock(self->mutex_);
    self->received_.push_back(std::move(got));
    if (!self->options_.answer) {
      self->unanswered_.push_back(invocation);
      return;
    }
    // The reply ID is the count recorded so far, so IDs start at 1 and are never zero: the fourth
    // call gets 4.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(u)", static_cast<guint32>(self->received_.size())));
  }

  Options options_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  bool owned_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  std::vector<Received> received_;
  std::vector<GDBusMethodInvocation*> unanswered_;
};

constexpr char kAppId[] = "example.corvel.app.desktop";

// "Corvel" comes back as app_name and kAppId as the desktop-entry hint; timeout bounds how long
// show() waits for a reply.
std::unique_ptr<platform::Notifier> notifier_on(GDBusConnection* bus,
                                                std::chrono::milliseconds timeout = 5s) {
  return platform::linux_shell::create_dbus_notifier(bus, "Corvel", kAppId, timeout);
}

TEST(DbusNotifier, SendsTitleAndBodyWithTheAppIdentityAndNothingElse) {
  NotificationServer server({});
  ASSERT_TRUE(server.owned());
  ConnectionPtr bus = connect_session();
  auto notifier = notifier_on(bus.get());
  auto shown = notifier->show({"Corvel has an update", "Version 1.4.0 is ready to install."});
  ASSERT_TRUE(shown) << shown.error();

  auto got = server.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].app_name, "Corvel");
  EXPECT_EQ(got[0].replaces_id, 0u);
  EXPECT_EQ(got[0].app_icon, "");
  EXPECT_EQ(got[0].summary, "Corvel has an update");
  EXPECT_EQ(got[0].body, "Version 1.4.0 is ready to install.");
  EXPECT_TRUE(got[0].actions.empty());
  EXPECT_EQ(got[0].desktop_entry, kAppId);
  // -1 leaves the expiry to the server, as the Notifications spec defines.
  EXPECT_EQ(got[0].expire_timeout, -1);
}

TEST(DbusNotifier, ShowsFromSeveralThreadsAtOnce) {
  NotificationServer server({});
  ASSERT_TRUE(server.owned());
  ConnectionPtr bus = connect_session();
  auto notifier = notifier_on(bus.get());
  std::vector<std::thread> threads;
  std::atomic<int> shown = 0;
  for (int i = 0; i < 4; ++i) {
    // Four threads share one notifier and one connection, so each show() must be matched to its
    // own reply.
    threads.emplace_back([&, i] {
      if (notifier->show({"Title " + std::to_string(i), ""})) ++shown;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(shown, 4);
  EXPECT_EQ(server.received().size(), 4u);
}

TEST(DbusNotifier, BodyIsEscapedOnlyForServersThatReadMarkup) {
  const std::string text = "a < b && c > d <b>bold</b> <img src=\"/etc/passwd\"/>";
  struct Case {
    std::vector<std::string> capabilities;
    std::string body;
  };
  const Case cases[] = {
      {{"body"}, text},
      {{"body", "body-markup"},
       "a &lt; b &amp;&amp; c &gt; d &lt;b&gt;bold&lt;/b&gt; &lt;img src=\"/etc/passwd\"/&gt;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capabilities.size());
    // A fresh server per case, so GetCapabilities answers differently; the previous one has
    // already been destroyed at the end of its iteration.
    NotificationServer server({c.capabilities, true});
    ASSERT_TRUE(server.owned());
    ConnectionPtr bus = connect_session();
    ASSERT_TRUE(notifier_on(bus.get())->show({"<i>x</i> & y", text}));
    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].summary, "<i>x</i> & y");  // the summary is never markup
    EXPECT_EQ(got[0].body, c.body);
  }
}

TEST(DbusNotifier, InvalidUtf8IsRepairedNotDropped) {
  NotificationServer server({});
  ASSERT_TRUE(server.owned());
  ConnectionPtr bus = connect_session();
  ASSERT_TRUE(notifier_on(bus.get())->show({"caf\xc3",
                                            "x\xff"
                                            "y"}));
  auto got = server.received();
  ASSERT_EQ(got.size(), 1u);
  // The truncated trailing byte and the stray 0xff each become one UTF-8 replacement character,
  // and the valid text around them is kept, since D-Bus strings must be valid UTF-8.
  EXPECT_EQ(got[0].summary, "caf\xef\xbf\xbd");
  EXPECT_EQ(got[0].body, "x\xef\xbf\xbdy");
}

TEST(DbusNotifier, FailsWithoutAServerOrABus) {
  ConnectionPtr bus = connect_session();
  // With no owner of the notifications name, the call fails; with no bus at all, a notifier is
  // still made and show() reports failure.
  EXPECT_FALSE(notifier_on(bus.get())->show({"t", "b"}));
  EXPECT_FALSE(notifier_on(nullptr)->show({"t", "b"}));
}

TEST(DbusNotifier, AServerThatNeverAnswersIsAFailureAfterTheBound) {
  NotificationServer server({{"body"}, false});
  ASSERT_TRUE(server.owned());
  ConnectionPtr bus = connect_session();
  auto shown = notifier_on(bus.get(), 300ms)->show({"t", "b"});
  EXPECT_FALSE(shown);
  // The call did reach the server; only the reply never came within 300ms.
  EXPECT_EQ(server.received().size(), 1u);
}

}  // namespace
}  // namespace corvel::testing
