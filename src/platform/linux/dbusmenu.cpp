/*
 * Publishes a fixed list of menu entries over D-Bus through the dbusmenu interface and lets other
 * threads edit those entries. DbusMenu::create checks the entries, and the constructor numbers
 * them 1..n, with 0 as the root. export_on registers the object, and handle answers each host
 * method from the entries' specs, reporting clicks through on_select only after replying.
 * DbusMenuEntry setters pass their edit through MainThreadCall::run, which runs it on the main
 * thread and waits for it. A successful change then reaches hosts through the two signals sent by
 * entry_changed.
 */
#include "platform/linux/dbusmenu.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>

namespace corvel::platform::linux_shell {

namespace {

constexpr char kInterface[] = "com.canonical.dbusmenu";

// The interface as introspection XML. export_on parses it on each export and registers its first
// interface, so every method or property named here must be answered by handle or on_get_property.
constexpr char kIntrospection[] = R"xml(<node>
 <interface name="com.canonical.dbusmenu">
  <method name="GetLayout">
   <arg type="i" name="parentId" direction="in"/>
   <arg type="i" name="recursionDepth" direction="in"/>
   <arg type="as" name="propertyNames" direction="in"/>
   <arg type="u" name="revision" direction="out"/>
   <arg type="(ia{sv}av)" name="layout" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg type="ai" name="ids" direction="in"/>
   <arg type="as" name="propertyNames" direction="in"/>
   <arg type="a(ia{sv})" name="properties" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg type="i" name="id" direction="in"/>
   <arg type="s" name="name" direction="in"/>
   <arg type="v" name="value" direction="out"/>
  </method>
  <method name="Event">
   <arg type="i" name="id" direction="in"/>
   <arg type="s" name="eventId" direction="in"/>
   <arg type="v" name="data" direction="in"/>
   <arg type="u" name="timestamp" direction="in"/>
  </method>
  <method name="EventGroup">
   <arg type="a(isvu)" name="events" direction="in"/>
   <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <method name="AboutToShow">
   <arg type="i" name="id" direction="in"/>
   <arg type="b" name="needUpdate" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
   <arg type="ai" name="ids" direction="in"/>
   <arg type="ai" name="updatesNeeded" direction="out"/>
   <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
   <arg type="a(ia{sv})" name="updatedProps"/>
   <arg type="a(ias)" name="removedProps"/>
  </signal>
  <signal name="LayoutUpdated">
   <arg type="u" name="revision"/>
   <arg type="i" name="parent"/>
  </signal>
  <signal name="ItemActivationRequested">
   <arg type="i" name="id"/>
   <arg type="u" name="timestamp"/>
  </signal>
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
 </interface>
</node>)xml";

// An empty filter asks for every property.
using Filter = std::set<std::string>;

// Collects the requested property names; each string is borrowed from names only long enough to be
// copied into the set.
Filter filter_from(GVariant* names) {
  Filter filter;
  GVariantIter iter;
  const char* name = nullptr;
  g_variant_iter_init(&iter, names);
  while (g_variant_iter_next(&iter, "&s", &name)) filter.insert(name);
  return filter;
}

// dbusmenu reads '_' as a mnemonic marker; a literal one is doubled.
std::string escape_mnemonic(const std::string& label) {
  // For "Save_As" the result is "Save__As".
  std::string out;
  for (char c : label) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

// The entry's properties. explicit_defaults adds the ones that have their default value, so
// a change back to a default reaches hosts that only merge what they are sent.
GVariant* entry_properties(const MenuEntrySpec& spec, const Filter& filter,
                           bool explicit_defaults) {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  // make is called only for a wanted property, so no value is built and left unused when the
  // filter drops it.
  auto put = [&](const char* name, auto make) {
    if (filter.empty() || filter.contains(name))
      g_variant_builder_add(&props, "{sv}", name, make());
  };
  // A separator sends only its type; its label, enabled flag and check state are never sent.
  if (spec.kind == MenuEntryKind::Separator) {
    put("type", [] { return g_variant_new_string("separator"); });
    return g_variant_builder_end(&props);
  }
  put("label", [&] { return g_variant_new_string(escape_mnemonic(spec.label).c_str()); });
  // Without explicit defaults, enabled goes out only when it is false, so an enabled entry's
  // normal reply carries no enabled property.
  if (!spec.enabled || explicit_defaults)
    put("enabled", [&] { return g_variant_new_boolean(spec.enabled); });
  if (spec.kind == MenuEntryKind::Check) {
    put("toggle-type", [] { return g_variant_new_string("checkmark"); });
    put("toggle-state", [&] { return g_variant_new_int32(spec.checked ? 1 : 0); });
  }
  return g_variant_builder_end(&props);
}

// The root reports children-display "submenu" and no other property.
GVariant* root_properties(const Filter& filter) {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  if (filter.empty() || filter.contains("children-display")) {
    g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
  }
  return g_variant_builder_end(&props);
}

// Builds one layout node; the floating properties and children are taken by the new tuple.
GVariant* node(int id, GVariant* properties, GVariant* children) {
  return g_variant_new("(i@a{sv}@av)", id, properties, children);
}

GVariant* no_children() {
  return g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0);
}

void return_unknown_id(GDBusMethodInvocation* invocation, int id) {
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                        "No menu entry with id %d", id);
}

// One queued piece of main-thread work and its result. The waiter may give up while the work
// is still pending; the work is then never started.
struct Job {
  // Pending becomes Running when run_job starts the work, then Done when it finishes. A waiter
  // that times out turns Pending into Dropped, and run_job skips dropped work. Every state change
  // happens under mutex.
  enum class State { Pending, Running, Done, Dropped };
  std::function<Status()> work;
  std::mutex mutex;
  std::condition_variable changed;
  State state = State::Pending;
  Status result;
};

gboolean run_job(gpointer data) {
  auto& job = *static_cast<std::shared_ptr<Job>*>(data);
  {
    std::lock_guard lock(job->mutex);
    if (job->state == Job::State::Dropped) return G_SOURCE_REMOVE;
    job->state = Job::State::Running;
  }
  // The work runs outside the lock; the state is already Running, so a timed-out waiter can no
  // longer drop it.
  Status result = job->work();
  std::lock_guard lock(job->mutex);
  job->result = std::move(result);
  job->state = Job::State::Done;
  job->changed.notify_all();
  return G_SOURCE_REMOVE;
}

void free_job(gpointer data) {
  delete static_cast<std::shared_ptr<Job>*>(data);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

MainThreadCall::MainThreadCall(std::chrono::milliseconds bound)
    : main_(std::this_thread::get_id()), bound_(bound) {}

Status MainThreadCall::run(std::function<Status()> work) const {
  // On the main thread the work runs inline, because posting it and then waiting would block the
  // very loop that must run it.
  if (on_main_thread()) return work();
  auto job = std::make_shared<Job>();
  job->work = std::move(work);
  // An idle source on the default context, never g_main_context_invoke: that would run the
  // work right here whenever the main loop is not iterating at this moment.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  // The source gets its own shared pointer to the Job, freed by free_job when the source is
  // destroyed, so the Job outlives an early return from run.
  g_source_set_callback(source, run_job, new std::shared_ptr<Job>(job), free_job);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);

  std::unique_lock lock(job->mutex);
  // If the main loop has not reached the source within bound_, the job is marked Dropped under the
  // same lock. run_job then either sees Dropped and skips the work, or it has already set Running,
  // in which case this wait succeeds.
  bool started =
      job->changed.wait_for(lock, bound_, [&] { return job->state != Job::State::Pending; });
  if (!started) {
    job->state = Job::State::Dropped;
    return fail("the main thread did not take up the change in time");
  }
  // Once started, the work is awaited without a bound, so run never returns while the work is
  // still changing state.
  job->changed.wait(lock, [&] { return job->state == Job::State::Done; });
  return job->result;
}

// ---------------------------------------------------------------------------------------------

DbusMenuEntry::DbusMenuEntry(MenuEntrySpec spec) : id_(spec.id), spec_(std::move(spec)) {}

DbusMenuEntry::~DbusMenuEntry() = default;

Status DbusMenuEntry::change(std::function<Status(MenuEntrySpec&)> edit) {
  // The edit and the menu notification run together on the main thread, as one job.
  return main_.run([this, edit = std::move(edit)]() -> Status {
    // A refused edit returns its failure and sends no signal.
    if (auto edited = edit(spec_); !edited) return edited;
    // menu_ is null for an entry not yet in a menu or whose menu has been destroyed.
    if (menu_ != nullptr) menu_->entry_changed(*this);
    return {};
  });
}

Status DbusMenuEntry::set_text(const std::string& text) {
  // Each setter checks the entry's kind inside the edit, so the check and the change see the same
  // spec.
  return change([text](MenuEntrySpec& spec) -> Status {
    if (spec.kind == MenuEntryKind::Separator) return fail("a separator has no text");
    spec.label = text;
    return {};
  });
}

Status DbusMenuEntry::set_enabled(bool enabled) {
  return change([enabled](MenuEntrySpec& spec) -> Status {
    if (spec.kind == MenuEntryKind::Separator) return fail("a separator cannot be enabled");
    spec.enabled = enabled;
    return {};
  });
}

Status DbusMenuEntry::set_checked(bool checked) {
  return change([checked](MenuEntrySpec& spec) -> Status {
    if (spec.kind != MenuEntryKind::Check) return fail("only a check entry has a check mark");
    spec.checked = checked;
    return {};
  });
}

// ---------------------------------------------------------------------------------------------

Result<std::shared_ptr<DbusMenu>> DbusMenu::create(
    std::vector<std::shared_ptr<DbusMenuEntry>> entries) {
  // Rejects a null entry, an entry already owned by another menu, and an entry listed twice: for
  // [a, b, a], the second insert of a fails.
  std::set<const DbusMenuEntry*> seen;
  for (const auto& entry : entries) {
    if (!entry) return fail("a menu entry is missing");
    if (entry->menu_ != nullptr || !seen.insert(entry.get()).second) {
      return fail("the menu entry '" + entry->id() + "' is already in a menu");
    }
  }
  // The constructor is private, so the shared pointer is built with new instead of make_shared.
  return std::shared_ptr<DbusMenu>(new DbusMenu(std::move(entries)));
}

DbusMenu::DbusMenu(std::vector<std::shared_ptr<DbusMenuEntry>> entries)
    : entries_(std::move(entries)) {
  // Dbus ids follow list order starting at 1: for entries [a, b, c], b gets 2. The id 0 is left
  // for the root.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    entries_[i]->menu_ = this;
    entries_[i]->dbus_id_ = static_cast<int>(i) + 1;
  }
}

DbusMenu::~DbusMenu() {
  // unexport runs first so no host call can reach this object any more. The back pointers are then
  // cleared so that an entry which outlives the menu no longer calls into it.
  unexport();
  for (auto& entry : entries_) entry->menu_ = nullptr;
}

Status DbusMenu::export_on(GDBusConnection* connection, const std::string& path,
                           std::function<void(const std::string&)> on_select) {
  // A menu is exported on one connection at a time; unexport must run before another export.
  if (connection_ != nullptr) return fail("the menu is already shown by a tray icon");
  GError* error = nullptr;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  if (info == nullptr) {
    std::string text = error->message;
    g_error_free(error);
    return fail("menu interface: " + text);
  }
  // The object is registered with this as user data and no destroy notify, so the menu must be
  // unexported before it is destroyed, which the destructor does.
  static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
  unsigned id = g_dbus_connection_register_object(connection, path.c_str(), info->interfaces[0],
                                                  &vtable, this, nullptr, &error);
  g_dbus_node_info_unref(info);
  if (id == 0) {
    std::string text = error->message;
    g_error_free(error);
    return fail("cannot export the menu at " + path + ": " + text);
  }
  // The connection is held with its own reference until unexport.
  connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
  path_ = path;
  registration_ = id;
  on_select_ = std::move(on_select);
  return {};
}

void DbusMenu::unexport() {
  if (connection_ == nullptr) return;
  g_dbus_connection_unregister_object(connection_, registration_);
  g_object_unref(connection_);
  connection_ = nullptr;
  registration_ = 0;
  on_select_ = nullptr;
}

void DbusMenu::entry_changed(const DbusMenuEntry& entry) {
  // Nothing is sent when the menu is not exported; handle reads the current specs whenever a host
  // next asks.
  if (connection_ == nullptr) return;
  GVariantBuilder updated;
  g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
  // An empty filter with explicit defaults sends every property: an entry that was just enabled
  // again sends enabled true.
  g_variant_builder_add(&updated, "(i@a{sv})", entry.dbus_id_,
                        entry_properties(entry.spec_, {}, true));
  GVariant* removed = g_variant_new_array(G_VARIANT_TYPE("(ias)"), nullptr, 0);
  // A closed connection loses the signal; the host reads the state again when it comes back.
  g_dbus_connection_emit_signal(connection_, nullptr, path_.c_str(), kInterface,
                                "ItemsPropertiesUpdated",
                                g_variant_new("(a(ia{sv})@a(ias))", &updated, removed), nullptr);
  // Some hosts cache the whole layout and only refresh it on a new revision.
  ++revision_;
  g_dbus_connection_emit_signal(connection_, nullptr, path_.c_str(), kInterface, "LayoutUpdated",
                                g_variant_new("(ui)", revision_, 0), nullptr);
}

// Maps a dbus id to its entry: 1 gives entries_[0], while 0, negative ids and ids past the end
// give nullptr.
const DbusMenuEntry* DbusMenu::find(int dbus_id) const {
  if (dbus_id < 1 || static_cast<std::size_t>(dbus_id) > entries_.size()) return nullptr;
  return entries_[dbus_id - 1].get();
}

void DbusMenu::on_method_call(GDBusConnection*, const char*, const char*, const char*,
                              const char* method, GVariant* parameters,
                              GDBusMethodInvocation* invocation, gpointer self) {
  static_cast<DbusMenu*>(self)->handle(method, parameters, invocation);
}

GVariant* DbusMenu::on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                    const char* property, GError** error, gpointer) {
  std::string name = property;
  if (name == "Version") return g_variant_new_uint32(3);
  if (name == "TextDirection") return g_variant_new_string("ltr");
  if (name == "Status") return g_variant_new_string("normal");
  if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
  return nullptr;
}

void DbusMenu::handle(const std::string& method, GVariant* parameters,
                      GDBusMethodInvocation* invocation) {
  // Callers check known first, because find is dereferenced without a check for a nonzero id.
  auto properties_of = [&](int id, const Filter& filter) {
    return id == 0 ? root_properties(filter) : entry_properties(find(id)->spec_, filter, false);
  };
  auto known = [&](int id) { return id == 0 || find(id) != nullptr; };
  // The ids of entries a host event chose: separators and disabled entries cannot be chosen.
  auto chosen = [&](int id, const char* event, std::vector<std::string>& out) {
    const DbusMenuEntry* entry = find(id);
    // Returns false only for an unknown nonzero id; the root and events other than clicked are
    // accepted without selecting anything.
    if (entry == nullptr) return id == 0;
    const MenuEntrySpec& spec = entry->spec_;
    if (std::string(event) == "clicked" && spec.kind != MenuEntryKind::Separator && spec.enabled) {
      out.push_back(spec.id);
    }
    return true;
  };
  // Runs after the reply: a handler may end the program or take the menu down.
  auto dispatch = [](std::function<void(const std::string&)> on_select,
                     const std::vector<std::string>& ids) {
    // on_select arrives as a copy, so the callable survives even if unexport clears on_select_
    // while it runs.
    if (!on_select) return;
    for (const auto& id : ids) on_select(id);
  };

  if (method == "GetLayout") {
    int parent = 0;
    int depth = 0;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
    Filter filter = filter_from(names);
    g_variant_unref(names);
    if (!known(parent)) return return_unknown_id(invocation, parent);
    // Entries have no submenus: only the root has children.
    auto children = [&] {
      GVariantBuilder list;
      g_variant_builder_init(&list, G_VARIANT_TYPE("av"));
      // Children are listed only for the root and only when depth is not 0; -1 or any positive
      // depth gives all entries, each with an empty child list.
      if (parent == 0 && depth != 0) {
        for (const auto& entry : entries_) {
          g_variant_builder_add(
              &list, "v",
              node(entry->dbus_id_, entry_properties(entry->spec_, filter, false), no_children()));
        }
      }
      return g_variant_builder_end(&list);
    };
    // The reply carries the current revision, the same counter that LayoutUpdated sends.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(u@(ia{sv}av))", revision_,
                                  node(parent, properties_of(parent, filter), children())));
  } else if (method == "GetGroupProperties") {
    GVariant* ids = nullptr;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(@ai@as)", &ids, &names);
    Filter filter = filter_from(names);
    std::vector<int> wanted;
    GVariantIter iter;
    int id = 0;
    g_variant_iter_init(&iter, ids);
    while (g_variant_iter_next(&iter, "i", &id)) wanted.push_back(id);
    g_variant_unref(ids);
    g_variant_unref(names);
    // An empty id list means every entry but not the root; unknown ids in a non-empty list are
    // skipped silently.
    if (wanted.empty()) {
      for (const auto& entry : entries_) wanted.push_back(entry->dbus_id_);
    }
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    for (int wanted_id : wanted) {
      if (known(wanted_id))
        g_variant_builder_add(&out, "(i@a{sv})", wanted_id, properties_of(wanted_id, filter));
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
  } else if (method == "GetProperty") {
    int id = 0;
    const char* name = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &name);
    if (!known(id)) return return_unknown_id(invocation, id);
    // The one-name filter builds only that property, and the floating set is sunk so it can be
    // unreffed after the lookup. A property at its default, such as enabled on an enabled entry,
    // is absent and gives the error below.
    GVariant* props = g_variant_ref_sink(properties_of(id, Filter{name}));
    GVariant* value = g_variant_lookup_value(props, name, nullptr);
    g_variant_unref(props);
    if (value == nullptr) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "Menu entry %d has no property %s", id, name);
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    g_variant_unref(value);
  } else if (method == "Event") {
    int id = 0;
    const char* event = nullptr;
    g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
    std::vector<std::string> selected;
    if (!chosen(id, event, selected)) return return_unknown_id(invocation, id);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    dispatch(on_select_, selected);
  } else if (method == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get(parameters, "(a(isvu))", &events);
    std::vector<std::string> selected;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    int id = 0;
    const char* event = nullptr;
    GVariant* data = nullptr;
    guint32 timestamp = 0;
    // Each data variant comes back with its own reference and is unreffed; the event strings are
    // borrowed from the parameters.
    while (g_variant_iter_next(events, "(i&svu)", &id, &event, &data, &timestamp)) {
      // Unknown ids are collected for idErrors, while known ones are still handled, so one bad id
      // does not stop the rest.
      if (!chosen(id, event, selected)) g_variant_builder_add(&errors, "i", id);
      g_variant_unref(data);
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    dispatch(on_select_, selected);
  } else if (method == "AboutToShow") {
    int id = 0;
    g_variant_get(parameters, "(i)", &id);
    if (!known(id)) return return_unknown_id(invocation, id);
    // The answer is always FALSE: nothing is rebuilt when a menu opens.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (method == "AboutToShowGroup") {
    GVariantIter* ids = nullptr;
    g_variant_get(parameters, "(ai)", &ids);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    int id = 0;
    while (g_variant_iter_next(ids, "i", &id)) {
      if (!known(id)) g_variant_builder_add(&errors, "i", id);
    }
    g_variant_iter_free(ids);
    // No id ever needs an update, so updatesNeeded is empty and only the unknown ids are reported.
    g_dbus_method_invocation_return_value(
        invocation,
        g_variant_new("(@aiai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0), &errors));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "No method %s", method.c_str());
  }
}

}  // namespace corvel::platform::linux_shell
